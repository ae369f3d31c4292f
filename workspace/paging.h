#pragma once
// Page arithmetic of the grid: the page count, the record shown in a cell, which cells a page fills,
// and the window caption that shows the paging figures.
#include "records/picrecord.h"

#include <QString>
#include <QVector>

#include <optional>

namespace Paging {

// Pages of total records at perPage a page: a partial last page counts. None when perPage is not
// positive or the count does not fit the page bar (above 32767).
std::optional<qint32> pageCount(qint32 total, qint32 perPage);

// Index in Pics of the record that cell `cell` shows on page curPage (from 1).
inline qint64 recordIndex(qint32 curPage, qint32 pageSize, int cell)
{
    return qint64(curPage - 1) * pageSize + cell;
}

struct CellFill
{
    int cell;
    qint32 record;
    bool operator==(const CellFill &) const = default;
};
// The cells page curPage fills, in order: cell i shows record (curPage - 1) x pageSize + i when it
// has a file name. The fill stops at the first index past the end of pics (or before the first
// record); a record with an empty file name leaves its cell empty.
QVector<CellFill> pageFill(const PicList &pics, qint32 curPage, qint32 pageSize);

// "Tavrinshel   文件名:<file> 总记录数:<n> 总页数:<pages>  当前页:<page> 行:<rows> 列:<cols> 每页显示:<size>"
QString pagingCaption(const QString &dataFileName, qint64 records, qint32 pageCount, qint32 curPage,
                      qint32 hanNum, qint32 lieNum, qint32 pageSize);

} // namespace Paging
