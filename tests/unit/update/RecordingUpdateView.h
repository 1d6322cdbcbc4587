#pragma once

#include "update/SoftwareUpdateView.h"

#include <optional>
#include <vector>

// Keeps what the update manager shows; alerts are answered by the test, or
// at once with `autoAnswer`.
class RecordingUpdateView : public SoftwareUpdateView {
public:
    void showAlert(const SoftwareUpdateAlert& alert, std::function<void(int)> done) override
    {
        alerts.push_back(alert);
        if (autoAnswer) {
            done(*autoAnswer);
        } else {
            answers.push_back(std::move(done));
        }
    }
    void showProgress(const QString& t, const QString& h, const QString& s) override
    {
        progressVisible = true;
        title = t;
        headline = h;
        status = s;
        value = -1;
        maximum = 0;
        animating = true;
    }
    void setProgress(qint64 v, qint64 m, const QString& s) override
    {
        value = v;
        maximum = m;
        status = s;
    }
    void setStatus(const QString& s, bool a) override
    {
        status = s;
        animating = a;
    }
    void closeProgress() override
    {
        progressVisible = false;
        ++closes;
    }

    // Presses button `index` of the latest alert still open.
    void answer(int index)
    {
        auto done = std::move(answers.back());
        answers.pop_back();
        done(index);
    }

    std::optional<int> autoAnswer;
    std::vector<SoftwareUpdateAlert> alerts;
    std::vector<std::function<void(int)>> answers;
    bool progressVisible = false;
    QString title, headline, status;
    qint64 value = -1, maximum = 0;
    bool animating = false;
    int closes = 0;
};
