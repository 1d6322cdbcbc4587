#pragma once

#include <QString>

class BundleInfo;

// The user agreement and the privacy policy shown from the login window.
namespace LegalDocuments {

inline const QString operatorPlaceholder = QStringLiteral("【发布前请填写运营者名称】");
inline const QString defaultContactEmail = QStringLiteral("support@voxbee.app");

// The bundle key "LegalOperatorName" when it holds text, else the placeholder.
QString operatorName(const BundleInfo& bundle);
// Where users write to the operator: the bundle key "LegalContactEmail" when
// it holds text (set per deployment), else the default address.
QString contactEmail(const BundleInfo& bundle);

QString terms(const BundleInfo& bundle);
QString privacyPolicy(const BundleInfo& bundle);

// Of the running program's bundle.
QString terms();
QString privacyPolicy();

} // namespace LegalDocuments
