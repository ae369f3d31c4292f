/*
 * Reads a fully loaded row set and throws numbered SJKError values for bad access. fieldName
 * checks the column list. field(int) goes through currentRow, which throws 3021 once the set is
 * closed or past its last row. field(name) finds the column and reuses field(int). fieldAsBool and
 * fieldAsText convert single values.
 */
#include "library/recordset.h"

Recordset::Recordset(QStringList names, QVector<QVector<QVariant>> rows)
    : m_names(std::move(names)), m_rows(std::move(rows))
{
}

QString Recordset::fieldName(int i) const
{
    if (i < 0 || i >= m_names.size())
        throw SJKError{9, QStringLiteral("Subscript out of range")};
    return m_names.at(i);
}

const QVector<QVariant> &Recordset::currentRow() const
{
    if (atEnd())
        throw SJKError{3021, QStringLiteral("Either BOF or EOF is True, or the current record has been deleted")};
    return m_rows.at(m_row);
}

QVariant Recordset::field(int i) const
{
    const QVector<QVariant> &row = currentRow();
    // Checked against the current row's own length, so a row shorter than the column list throws
    // 3265.
    if (i < 0 || i >= row.size())
        throw SJKError{3265, QStringLiteral("Item cannot be found in the collection")};
    return row.at(i);
}

QVariant Recordset::field(const QString &name) const
{
    // The first case-insensitive match wins when two columns differ only in case.
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return field(i);
    }
    throw SJKError{3265, QStringLiteral("Item cannot be found in the collection")};
}

bool fieldAsBool(const QVariant &v)
{
    if (v.isNull())
        return false;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    const QString s = v.toString().trimmed();
    if (s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (s.isEmpty() || s.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const double d = s.toDouble(&ok);
    return ok && d != 0;
}

QString fieldAsText(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }
