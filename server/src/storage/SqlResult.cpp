#include "storage/SqlResult.h"

SqlResult::SqlResult(std::shared_ptr<Statement> statement) : m_statement(std::move(statement))
{
    m_statement->inUse = true;
}

SqlResult::~SqlResult()
{
    if (!m_statement) return; // moved from
    m_statement->query.finish();
    m_statement->inUse = false;
}
