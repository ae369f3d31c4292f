#pragma once
// The duplicate numbering of new names (used by the renaming and the export under new names), in
// time that grows with the list as n log n rather than n squared.
//
// The rule it follows, step by step: for each position i in order, every other record j that takes
// part and whose NewName equals i's (as the names stand after the earlier steps) gets
// NumberedNames::NextNumberedName of that name. All records moved at one step share their old
// name and get the same new one, so each name holds one set of taking-part records, and a step
// moves a whole set (less record i itself) into the set of the next name in one union. The names
// are written into the list at the end; a record's name in the meantime is the name of its set.
//
// Names or Valid flags changed between steps (events run inside each progress step) are taken as
// they stand: the caller calls takeEdits() when the list may have been written to, and the records
// whose NewName or Valid no longer hold what was seen are placed again under their new text.
// NewName texts are replaced by private copies of the same text when seen, so an edit is always a
// different string, even when it assigns the text the record had.
#include "records/picrecord.h"

#include <QHash>
#include <QString>
#include <QVector>

namespace NumberedNames {
// The number of characters 0 to 9 at the end of text.
qint32 CountTailDigits(const QString &text);
// A duplicate's next name: "1" appended when the name has no tail digits, otherwise the tail
// replaced by its value plus one without leading zeros (Dish9 -> Dish10, Tea007 -> Tea8,
// 99 -> 100). The tail is counted exactly, however many digits it has.
QString NextNumberedName(const QString &name);
} // namespace NumberedNames

class DuplicateNumbering
{
public:
    // Takes the names and flags of pics as they stand (replacing each NewName by a private copy).
    explicit DuplicateNumbering(PicList &pics);

    // Places again every record whose NewName or Valid changed since it was seen.
    void takeEdits(PicList &pics);
    // Step i of the rule. False when a record other than i holding i's name has a Valid that is not
    // a number (nothing of this step is done then).
    bool step(qint32 i);
    // Writes the names the steps gave into pics (only the records whose name changed).
    void writeNames(PicList &pics) const;

private:
    enum Part : qint8 { NotANumber = -1, NotTakingPart = 0, TakesPart = 1 };

    int nameId(const QString &name);
    int newNode(int nameId);
    int find(int node);
    // Joins the set rooted at from (count records) into the set of name id.
    void joinInto(int id, int from, int count);
    // Takes record j's NewName (as a private copy) and flag.
    void place(PicList &pics, qint32 j);
    // Puts record j, with its flag as r has it, under name id.
    void placeAs(const PicRecord &r, qint32 j, int id);
    void unplace(qint32 j);
    void addNode(qint32 j, int id);
    int nameOf(qint32 j);

    QHash<QString, int> m_ids;
    QVector<QString> m_names;
    // By name id: the root of the set of taking-part records holding the name (-1: none), how many
    // records it holds, and how many records holding the name have a Valid that is not a number.
    QVector<int> m_root;
    QVector<int> m_count;
    QVector<int> m_notANumber;
    // Union-find nodes; a record leaving a set leaves its node behind and takes a new one.
    QVector<int> m_parent;
    QVector<int> m_size;
    QVector<int> m_nodeName; // at a root: the set's name id
    // By record.
    QVector<Part> m_part;
    QVector<int> m_node;     // its node while it takes part
    QVector<int> m_fixed;    // its name id while it does not take part
    QVector<int> m_placedAs; // the name id of its text when placed
    QVector<QString> m_seen; // its NewName as seen (the private copy)
};
