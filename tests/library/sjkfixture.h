#pragma once
// Points an SJK at the test PostgreSQL server, through the start-up fill like production.
#include "library/sjk.h"
#include "pgfixture.h"

inline void pointAt(SJK &sjk, const PgFixture &pg)
{
    sjk.setDialect(SqlDialect::postgreSQL());
    ConnectionSettings::Values v;
    v[4] = pg.host();
    v[5] = QString::number(pg.port());
    v[6] = pg.user();
    v[7] = pg.password();
    v[10] = pg.database();
    sjk.fillFromSettings(v);
}

inline int rowCount(SJK &sjk, const QString &table)
{
    auto rs = sjk.SelectSQL(QStringLiteral("select count(*) from ") + table);
    return rs && rs->RecordCount() == 1 ? rs->field(0).toInt() : -1;
}
