#pragma once
// The data layer's one error class: the engine's formatted message with its SQLCODE and status codes.
#include <QString>

#include <stdexcept>
#include <vector>

namespace qzl::data {

class Error : public std::runtime_error
{
public:
    // A layer error of our own (no engine codes).
    explicit Error(const QString &message);
    Error(const QString &message, int sqlCode, std::vector<long> codes);

    QString message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }
    // The ISC status codes of the engine's status vector, outermost first.
    const std::vector<long> &codes() const { return m_codes; }
    bool hasCode(long code) const;

    bool isUniqueViolation() const;  // unique index or constraint
    bool isForeignKeyViolation() const;
    bool isNotNullViolation() const;
    bool isTruncation() const;  // a value longer than its column or parameter

private:
    QString m_message;
    int m_sqlCode = 0;
    std::vector<long> m_codes;
};

// Throws Error naming the characters of a text that the data's code page (the system's, whatever
// the language) cannot hold. Text a user gives is checked with it before it is stored anywhere, so
// that no "?" is ever stored in place of what was typed.
void checkStorable(const QString &text);

}  // namespace qzl::data
