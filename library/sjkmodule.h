#pragma once
// The single database object and the library schema: the column-spec texts of the seven tables
// and their creation.
#include "library/connectionsettings.h"
#include "library/sjk.h"

#include <QString>

#include <memory>

namespace SJK_Module {

// Null until the start-up creates it; then the same object for the whole run.
inline std::unique_ptr<SJK> SJKObj;

// Start-up creation and fill: a new SJK (its construction looks up this computer's address and
// identifier), filled from the connection settings.
void createSJKObj(const ConnectionSettings::Values &values);

// The column-spec texts (lines joined by CR LF) of the seven library tables.
QString PICIDSpec();
QString PICKUSpec();
QString GroupTableSpec();   // PIC组名表
QString UserTableSpec();    // PIC用户信息表
QString MenuListSpec();     // PIC菜谱列表
QString MenuDishSpec();     // PIC菜谱数据表
QString ContactTableSpec(); // PIC联系人表

// The one statement that seeds the eight user groups.
QString groupInsertStatement();
// The default account of 管理员组 (settings DefaultAccountUser / DefaultAccountPassword of section
// FTPSQLSZ, both "tumbo" when absent).
QString defaultAccountUser();
QString defaultAccountPassword();

// Creates the table from its spec unless the catalog shows it. Throws SJKError (no SJKObj, a spec
// the translator refuses).
void CreateTableIfMissing(const QString &table, const QString &spec);
void CreatePICIDTable();
// Creates the missing tables in their fixed order, seeds the groups with a new group table, and
// adds one default account row at every run. A failing step is passed over; nothing is shown.
void CreateAllTables();

} // namespace SJK_Module
