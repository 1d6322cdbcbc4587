#pragma once

#include <QSqlQuery>
#include <QVariant>

#include <memory>

// The result of one statement run by Database. The statement is prepared
// once per connection and kept; while this result lives it is not reused,
// and when it goes the statement is reset, so no half-read result keeps a
// read transaction open.
class SqlResult {
public:
    struct Statement {
        QSqlQuery query;
        bool inUse = false;
    };

    explicit SqlResult(std::shared_ptr<Statement> statement);
    ~SqlResult();
    SqlResult(SqlResult&&) = default;
    SqlResult& operator=(SqlResult&&) = delete;

    bool next() { return m_statement->query.next(); }
    QVariant value(int index) const { return m_statement->query.value(index); }
    int numRowsAffected() const { return m_statement->query.numRowsAffected(); }

private:
    std::shared_ptr<Statement> m_statement;
};
