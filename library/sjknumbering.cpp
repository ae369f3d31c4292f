/*
 * Derives file suffixes and stems from names, draws new picture numbers from the database, and
 * looks up rows of PICKU, PIC联系人表, 分店信息表, 品牌表 and PIC菜谱列表 by key. 获得编号 sends the dialect's
 * insertPicNumberQuery. On a refusal it creates the PICID table when the catalog shows it missing,
 * then asks once more. The lookups run through SelectSQL, and lookup turns a missing recordset
 * into error 91 and an empty result into an empty string.
 */
#include "library/sjk.h"
#include "library/sjkmodule.h"

#include "platform/textrules.h"

#include <QDateTime>
#include <QFileInfo>

#include <cmath>
#include <limits>

// Keeps the dot: "a.b.jpg" gives ".jpg". With no dot the whole name comes back. The search spans
// the whole string, so "dir.v2/file" gives ".v2/file".
QString SJK::获得后缀名(const QString &instr1) const
{
    const qsizetype dot = instr1.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? instr1 : instr1.mid(dot);
}

// Cuts at the last dot, so "a.b.jpg" gives "a.b". A name with no dot raises error 5 instead of
// coming back whole.
QString SJK::获得没有后缀名的文件名(const QString &instr1) const
{
    const qsizetype dot = instr1.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        throw SJKError{5, QStringLiteral("Invalid procedure call or argument")};
    return instr1.left(dot);
}

// -1 means no number was obtained, and callers must check for it before using the result.
std::int32_t SJK::获得编号()
{
    // The key joins 本机编号 with the time to the second and is bound as the parameter of the
    // dialect's insert-number query. take reads the first field of the first row and gives empty
    // text when there is no recordset, no rows or no fields.
    const QString key = 本机编号 + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    auto take = [&]() -> QString {
        std::unique_ptr<Recordset> rs = SelectSQL(m_dialect->insertPicNumberQuery(), {key});
        if (!rs || rs->RecordCount() < 1 || rs->fieldCount() < 1)
            return {};
        return fieldAsText(rs->field(0));
    };
    QString s = take();
    if (s.isEmpty() && m_lastFailure == Failure::Refused) {
        // Refused: a library without PICID yet is given the table; any other refusal stands.
        const Failure refused = m_lastFailure;
        const QString refusal = m_lastError;
        const bool exists = 查询数据表是否存在(数据库名称, QStringLiteral("PICID"));
        if (m_lastFailure != Failure::None)
            return -1; // the catalog could not be asked: why is in lastFailure()
        if (exists) {
            m_lastFailure = refused;
            m_lastError = refusal;
            return -1;
        }
        // A throw from the create is dropped, and the outcome is judged from lastFailure just
        // after.
        try {
            ExecuteSQL(获得创建数据表字符串(SJK_Module::PICIDSpec()));
        } catch (const SJKError &) {
        }
        // Refused is fine here (another computer created it a moment before); no answer is not.
        if (m_lastFailure != Failure::None && m_lastFailure != Failure::Refused)
            return -1;
        // Second and last attempt; if it also gives empty text, the function returns -1 below.
        s = take();
    }
    if (s.isEmpty())
        return -1;
    bool ok = false;
    // The answer is parsed as a double and range-checked before it is rounded by
    // platform::roundHalfEven. "42" gives 42, "3e10" exceeds int32 and gives -1, and text that is
    // not a number gives -1.
    const double n = s.toDouble(&ok);
    if (!ok || n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
        return -1;
    return std::int32_t(platform::roundHalfEven(n));
}

// A query that returns no recordset answers true, the same as a match. Any row with the given
// FileMD5 counts.
bool SJK::图片是否存在(const QString &tmpFileMD5)
{
    std::unique_ptr<Recordset> rs = SelectSQL(QStringLiteral("select * from PICKU where FileMD5=?"), {tmpFileMD5});
    if (!rs)
        return true;
    const bool found = rs->RecordCount() >= 1;
    rs->Close();
    return found;
}

// True only when a row matches either the path or the MD5 and that row's TIF地址 names a file that
// exists on disk now, so a row whose file is gone answers false. A throw while reading the field
// is dropped and also answers false.
bool SJK::图片MD5和ADD是否存在(const QString &tmpFileMD5, const QString &FilePath1)
{
    QString p;
    std::unique_ptr<Recordset> rs =
        SelectSQL(QStringLiteral("select TIF地址 from PICKU where TIF地址=? or FileMD5=?"), {FilePath1, tmpFileMD5});
    try {
        if (rs && rs->RecordCount() > 0)
            p = fieldAsText(rs->field(QStringLiteral("TIF地址")));
    } catch (const SJKError &) {
    }
    return !p.isEmpty() && QFileInfo::exists(p);
}

// Shared by the ID and STR lookups. No recordset raises error 91, no rows gives an empty string,
// and otherwise the result is the named column as the recordset gives it.
QVariant SJK::lookup(const QString &sql, const QVariantList &params, const QString &column)
{
    std::unique_ptr<Recordset> rs = SelectSQL(sql, params);
    if (!rs)
        throw SJKError{91, QStringLiteral("Object variable or With block variable not set")};
    if (rs->RecordCount() < 1)
        return QString();
    return rs->field(column);
}

QVariant SJK::获得联系人ID(const QString &LXRSTRTMP)
{
    return lookup(QStringLiteral("select * from PIC联系人表 where 姓名=?"), {LXRSTRTMP}, QStringLiteral("id"));
}

QVariant SJK::获得联系人STR(std::int32_t idlong)
{
    // The integer id is written into the SQL text, while the name lookups bind their text as a
    // parameter instead.
    return lookup(QStringLiteral("select * from PIC联系人表 where id=%1").arg(idlong), {}, QStringLiteral("姓名"));
}

// Builds "brand-project". The row's 品牌 must be an integer in int32 range, else error 13, and is
// turned into text through 获得品牌STR. With 品牌 3 naming "A" and 项目名称 "B", the result is "A-B".
QVariant SJK::获得PIC菜谱列表项目名称STR(std::int32_t idlong)
{
    std::unique_ptr<Recordset> rs = SelectSQL(QStringLiteral("select * from PIC菜谱列表 where id=%1").arg(idlong));
    if (!rs)
        throw SJKError{91, QStringLiteral("Object variable or With block variable not set")};
    if (rs->RecordCount() < 1)
        return QString();
    const QVariant brand = rs->field(QStringLiteral("品牌"));
    bool ok = false;
    const qlonglong brandId = brand.toLongLong(&ok);
    if (!ok || brandId < std::numeric_limits<std::int32_t>::min() || brandId > std::numeric_limits<std::int32_t>::max())
        throw SJKError{13, QStringLiteral("Type mismatch")};
    return fieldAsText(获得品牌STR(std::int32_t(brandId))) + QLatin1Char('-')
        + fieldAsText(rs->field(QStringLiteral("项目名称")));
}

QVariant SJK::获得分店ID(const QString &LXRSTRTMP)
{
    return lookup(QStringLiteral("select * from 分店信息表 where 分店名称=?"), {LXRSTRTMP}, QStringLiteral("id"));
}

QVariant SJK::获得分店STR(std::int32_t idlong)
{
    return lookup(QStringLiteral("select * from 分店信息表 where id=%1").arg(idlong), {}, QStringLiteral("分店名称"));
}

QVariant SJK::获得品牌ID(const QString &LXRSTRTMP)
{
    return lookup(QStringLiteral("select * from 品牌表 where 品牌=?"), {LXRSTRTMP}, QStringLiteral("id"));
}

QVariant SJK::获得品牌STR(std::int32_t idlong)
{
    return lookup(QStringLiteral("select * from 品牌表 where id=%1").arg(idlong), {}, QStringLiteral("品牌"));
}
