#include "platform/rtf/RtfTables.h"

#include <QTextTable>

#include <algorithm>
#include <cmath>

namespace rtf {

namespace {

constexpr size_t MaxColumns = 64;
constexpr int MaxLength = 1000000; // twips, some 17 metres: no page is wider

// How many rows of `cellsEach` cells a batch adds to a table that has
// `have` of them. After each batch the table counts its grid anew, in time
// in its size, so batches must grow with the table. But the rows a table
// does not fill are taken off when it closes, and Qt takes cells off one at
// a time, each in time in the table's size again: batches that double the
// table cost time in the square of its size there. Batches of sixteen times
// the square root of its cells keep both costs within n·√n for n cells.
// (Columns double: a table has few, and the rows not reached yet go before
// it grows wider.)
int batchSize(int have, int cellsEach)
{
    const double cells = double(have) * cellsEach;
    const int bound = std::max(1, int(16 * std::sqrt(cells) / cellsEach));
    return std::min(have, bound);
}

} // namespace

void TableBuilder::addCellEdge(int twips)
{
    if (m_cellEdges.size() < MaxColumns)
        m_cellEdges.push_back(std::clamp(twips, 0, MaxLength));
}

bool TableBuilder::reach(int level)
{
    bool moved = false;
    while (int(m_levels.size()) > level) {
        trim(m_levels.back());
        const QTextTable* table = m_levels.back().table;
        m_cursor.setPosition(table->lastPosition() + 1);
        m_levels.pop_back();
        moved = true;
    }
    if (!m_levels.empty() && moveToNextCell(m_levels.back()))
        moved = true;
    while (int(m_levels.size()) < level) {
        QTextTableFormat format;
        format.setBorder(1);
        format.setCellPadding(2);
        format.setCellSpacing(0);
        int columns = 1;
        // A nested table's row properties come after its cells; only the
        // outer one knows its columns in advance.
        if (m_levels.empty() && !m_cellEdges.empty() && spendCells(qint64(m_cellEdges.size()))) {
            columns = int(m_cellEdges.size());
            QList<QTextLength> widths;
            int left = 0;
            for (const int right : m_cellEdges) {
                widths.append(QTextLength(QTextLength::FixedLength, std::max(right - left, 15) / 15.0));
                left = std::max(left, right);
            }
            format.setColumnWidthConstraints(widths);
        }
        Level t;
        t.table = m_cursor.insertTable(1, columns, format);
        t.columns = t.usedColumns = columns;
        m_levels.push_back(t);
        moved = true;
    }
    return moved;
}

bool TableBuilder::moveToNextCell(Level& level)
{
    if (!level.cellEnded && !level.rowEnded)
        return false;
    // Past the budget of cells, the text goes on in the cell it is in.
    if (level.rowEnded) {
        if (level.row + 1 < level.rows || addRows(level)) {
            ++level.row;
            level.column = 0;
        }
    } else if (level.column + 1 < level.columns || addColumns(level)) {
        ++level.column;
        level.usedColumns = std::max(level.usedColumns, level.column + 1);
    }
    level.cellEnded = level.rowEnded = false;
    // Asked between batches, the table answers from the grid it keeps.
    m_cursor = level.table->cellAt(level.row, level.column).firstCursorPosition();
    return true;
}

// A new row costs a cell per column and a new column one per row: the cells
// a document may make are bounded by its size, so that a short run of \cell
// and \row cannot build a table of millions of cells.
bool TableBuilder::addRows(Level& level)
{
    const qint64 affordable = m_cellBudget / level.columns;
    if (affordable < 1)
        return false;
    const int rows = int(std::min<qint64>(affordable, batchSize(level.rows, level.columns)));
    spendCells(qint64(rows) * level.columns);
    level.table->appendRows(rows);
    level.rows += rows;
    return true;
}

bool TableBuilder::addColumns(Level& level)
{
    // The rows no cell has reached yet go first: a new column would add a
    // cell to each of them too, and taking those off at the close costs
    // time in the table's size for every one.
    trim(level, Trim::Rows);
    const qint64 affordable = m_cellBudget / level.rows;
    if (affordable < 1)
        return false;
    const int columns = int(std::min<qint64>(affordable, level.columns));
    spendCells(qint64(columns) * level.rows);
    level.table->appendColumns(columns);
    level.columns += columns;
    return true;
}

void TableBuilder::trim(Level& level, Trim what)
{
    const int rows = level.row + 1;
    const bool surplusRows = level.rows > rows;
    const bool surplusColumns = what == Trim::RowsAndColumns && level.columns > level.usedColumns;
    if (!surplusRows && !surplusColumns)
        return;
    QTextTable* table = level.table;
    // Taking cells off a QTextTable resets the layout of the last paragraph
    // of the cell just before them when that paragraph is empty; those
    // paragraphs keep theirs here.
    const int last = (what == Trim::RowsAndColumns ? level.usedColumns : level.columns) - 1;
    const int first = surplusColumns ? 0 : rows - 1;
    std::vector<QTextBlockFormat> layouts;
    for (int row = first; row < rows; ++row)
        layouts.push_back(table->cellAt(row, last).lastCursorPosition().blockFormat());
    if (surplusColumns) {
        table->removeColumns(level.usedColumns, level.columns - level.usedColumns);
        m_cellBudget += qint64(level.columns - level.usedColumns) * level.rows;
        level.columns = level.usedColumns;
    }
    if (surplusRows) {
        table->removeRows(rows, level.rows - rows);
        m_cellBudget += qint64(level.rows - rows) * level.columns;
        level.rows = rows;
    }
    for (int row = first; row < rows; ++row) {
        QTextCursor cell = table->cellAt(row, last).lastCursorPosition();
        if (cell.blockFormat() != layouts[size_t(row - first)])
            cell.setBlockFormat(layouts[size_t(row - first)]);
    }
}

void TableBuilder::finish()
{
    for (Level& level : m_levels)
        trim(level);
}

void TableBuilder::endCell()
{
    if (!m_levels.empty())
        m_levels.back().cellEnded = true;
}

void TableBuilder::endRow()
{
    if (m_levels.empty())
        return;
    m_levels.back().cellEnded = false;
    m_levels.back().rowEnded = true;
}

} // namespace rtf
