#include "library/sjk.h"

#include "platform/textrules.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>

#include "platform/machineinfo.h"

#include <atomic>
#include <mutex>

namespace {

// A null text would be bound as SQL NULL; the system compares and stores texts, so it binds "".
QVariant bindable(const QVariant &v)
{
    if (v.typeId() == QMetaType::QString && v.toString().isNull())
        return QVariant(QStringLiteral(""));
    return v;
}

void askTdsVersion()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (qEnvironmentVariableIsEmpty("TDSVER"))
            qputenv("TDSVER", "7.4");
    });
}

} // namespace

SJK::SJK() : m_dialect(&SqlDialect::fromSettings())
{
    本机IPV = 用电脑名获得IP地址(QString());
    if (本机编号.isEmpty())
        本机编号 = machineIdentifier();
}

QString machineIdentifier()
{
    QByteArray id = QSysInfo::machineUniqueId();
    if (id.isEmpty())
        id = platform::computerName().toUtf8();
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayLiteral("Tavrinshel picture numbers:") + id, QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper().left(12));
}

QString SJK::connectionText() const
{
    return m_dialect->connectionText(IPV, 数据库名称, 数据库用户名, 数据库密码, m_statementTimeoutSeconds);
}

void SJK::fillFromSettings(const ConnectionSettings::Values &values)
{
    IP或域名 = values[4];
    数据库端口号 = values[5];
    数据库用户名 = values[6];
    数据库密码 = values[7];
    数据库名称 = values[10];
    本地小图地址v = values[11];
    本地大图地址v = values[12];
    for (QString *folder : {&本地小图地址v, &本地大图地址v}) {
        if (!folder->isEmpty() && !folder->endsWith(QLatin1Char('/')) && !folder->endsWith(QLatin1Char('\\')))
            *folder += QLatin1Char('/');
    }
    const QString port = platform::trimBlanks(数据库端口号);
    if (!是否IP地址(IP或域名))
        IPV = 域名转IP地址(platform::trimBlanks(IP或域名)) + QLatin1Char(',') + port;
    else
        IPV = platform::trimBlanks(IP或域名) + QLatin1Char(',') + port;
}

QSqlDatabase SJK::OpenConnection(const QString &connectionName) const
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), connectionName);
    const QString text = connectionText();
    if (text.contains(QStringLiteral(".dsn"), Qt::CaseInsensitive)) {
        QString server = m_dialect->serverAttributes(IPV, m_statementTimeoutSeconds);
        server.chop(1); // QODBC puts the ";" before PWD
        const QString login = m_dialect->loginAttributes(数据库名称, 数据库用户名, 数据库密码, true);
        db.setDatabaseName(server);
        db.setPassword(login.mid(int(qstrlen("pwd="))));
    } else {
        db.setDatabaseName(text);
    }
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(m_loginTimeoutSeconds));
    db.open(); // a failed open hands back the unopened connection
    return db;
}

bool SJK::run(const QString &sql, const QVariantList &params, bool wantRows, QStringList *names,
              QVector<QVector<QVariant>> *rows)
{
    if (m_observer)
        m_observer(sql, params);
    if (m_dialect->kind() == SqlDialect::Kind::SqlServer)
        askTdsVersion();
    using Field = SqlDialect::LoginField;
    m_lastFailure = Failure::NoConnection;
    if (!m_dialect->canSend(Field::Database, 数据库名称) || !m_dialect->canSend(Field::User, 数据库用户名)
        || !m_dialect->canSend(Field::Password, 数据库密码))
        return false;
    static std::atomic<quint64> serial{0};
    const QString connectionName = QStringLiteral("SJK-%1").arg(++serial);
    bool ok = false;
    {
        QSqlDatabase db = OpenConnection(connectionName);
        if (db.isOpen()) {
            QElapsedTimer statement;
            statement.start();
            QSqlQuery q(db);
            q.setForwardOnly(true);
            bool executed = false;
            if (params.isEmpty()) {
                executed = q.exec(sql);
            } else if (q.prepare(sql)) {
                for (const QVariant &p : params)
                    q.addBindValue(bindable(p));
                executed = q.exec();
            }
            if (executed && wantRows) {
                if (q.isSelect()) {
                    const QSqlRecord record = q.record();
                    for (int i = 0; i < record.count(); ++i)
                        names->append(record.fieldName(i));
                    while (q.next()) {
                        QVector<QVariant> row;
                        row.reserve(record.count());
                        for (int i = 0; i < record.count(); ++i)
                            row.append(q.value(i));
                        rows->append(row);
                    }
                    ok = true;
                }
            } else {
                ok = executed;
            }
            if (ok) {
                m_lastFailure = Failure::None;
            } else {
                // The bound is the server's (statement_timeout) or the driver's (FreeTDS Timeout=):
                // a statement that failed only after waiting that long was not answered in time.
                const QString text = q.lastError().text();
                const bool timedOut = m_statementTimeoutSeconds > 0
                    && (statement.elapsed() >= qint64(m_statementTimeoutSeconds) * 1000 - 250
                        || text.contains(QLatin1String("statement timeout"), Qt::CaseInsensitive)
                        || text.contains(QLatin1String("timeout expired"), Qt::CaseInsensitive));
                m_lastFailure = timedOut ? Failure::TimedOut : Failure::Refused;
            }
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return ok;
}

std::unique_ptr<Recordset> SJK::SelectSQL(const QString &SQL, const QVariantList &params)
{
    QStringList names;
    QVector<QVector<QVariant>> rows;
    if (!run(platform::trimBlanks(SQL), params, true, &names, &rows))
        return nullptr;
    return std::make_unique<Recordset>(names, rows);
}

void SJK::ExecuteSQL(const QString &SQL, const QVariantList &params)
{
    run(SQL, params, false, nullptr, nullptr);
}

bool SJK::executeChecked(const QString &SQL, const QVariantList &params)
{
    return run(SQL, params, false, nullptr, nullptr);
}
