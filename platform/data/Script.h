#pragma once
// Runs a script of several statements on the database's transaction (see splitScript for the rules).
// Statements go to the engine as written: no parameter rewriting, since PSQL bodies use :VARIABLE.
#include <QString>

namespace qzl::data {

class Database;

class Script
{
public:
    explicit Script(Database &db) : m_db(db) {}
    void setText(const QString &text) { m_text = text; }
    void clear() { m_text.clear(); }
    QString text() const { return m_text; }
    // Runs the statements in order and stops at the first error, which it raises.
    void execute();

private:
    Database &m_db;
    QString m_text;
};

}  // namespace qzl::data
