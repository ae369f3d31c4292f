#pragma once
// The rows a query handed back, read in full before its connection is closed (so a recordset
// holds no connection). Fields are found by position or by name (names compared ignoring letter
// case, as the servers' own field lookup does). Reading a field that is not there, or any field
// of an empty or closed recordset, throws SJKError.
#include <QStringList>
#include <QVariant>
#include <QVector>

struct SJKError
{
    // The run-time error numbers the system's messages show: 5 invalid argument, 9 subscript out
    // of range, 91 no recordset, 3021 no current row, 3265 no such field.
    int number = 0;
    QString description;
};

class Recordset
{
public:
    Recordset(QStringList names, QVector<QVector<QVariant>> rows);

    int RecordCount() const { return int(m_rows.size()); }
    bool atEnd() const { return m_closed || m_row >= m_rows.size(); }
    void MoveNext() { ++m_row; }
    void Close() { m_closed = true; }

    int fieldCount() const { return int(m_names.size()); }
    QString fieldName(int i) const;
    // The current row's field.
    QVariant field(int i) const;
    QVariant field(const QString &name) const;

private:
    const QVector<QVariant> &currentRow() const;

    QStringList m_names;
    QVector<QVector<QVariant>> m_rows;
    qsizetype m_row = 0;
    bool m_closed = false;
};

// A field read as a boolean the way the system reads bit columns: null and empty are False; a
// number is True when not 0; "true"/"false" in any letter case.
bool fieldAsBool(const QVariant &v);
// A field read as text; null gives "".
QString fieldAsText(const QVariant &v);
