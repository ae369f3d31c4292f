/*
 * Computes the grid's page figures: a 64-bit ceiling division gives the page count, and page fill
 * maps each cell to its record index until the list ends.
 */
#include "workspace/paging.h"

namespace Paging {

std::optional<qint32> pageCount(qint32 total, qint32 perPage)
{
    if (perPage <= 0)
        return std::nullopt;
    // Uses ceiling division in 64 bits, so a partial page counts: 25 records at 10 a page give 2 +
    // 1 = 3.
    const qint64 pages = qint64(total) / perPage + (qint64(total) % perPage > 0 ? 1 : 0);
    if (pages > 32767 || pages < -32768)
        return std::nullopt;
    return qint32(pages);
}

QVector<CellFill> pageFill(const PicList &pics, qint32 curPage, qint32 pageSize)
{
    QVector<CellFill> fill;
    for (int i = 0; i < pageSize; ++i) {
        const qint64 idx = recordIndex(curPage, pageSize, i);
        // A page before the first (curPage below 1) gives a negative index and fills nothing.
        if (idx < 0 || idx >= pics.size())
            break;
        // A record with no name is skipped, but later cells still fill.
        if (!pics.at(idx).FileName.isEmpty())
            fill.append({i, qint32(idx)});
    }
    return fill;
}

QString pagingCaption(const QString &dataFileName, qint64 records, qint32 pageCount, qint32 curPage,
                      qint32 hanNum, qint32 lieNum, qint32 pageSize)
{
    return QStringLiteral("Tavrinshel  ") + QStringLiteral(" 文件名:") + dataFileName
        + QStringLiteral(" 总记录数:") + QString::number(records) + QStringLiteral(" 总页数:")
        + QString::number(pageCount) + QStringLiteral("  当前页:") + QString::number(curPage)
        + QStringLiteral(" 行:") + QString::number(hanNum) + QStringLiteral(" 列:") + QString::number(lieNum)
        + QStringLiteral(" 每页显示:") + QString::number(pageSize);
}

} // namespace Paging
