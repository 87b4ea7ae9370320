#include "platform/rtf/RtfTables.h"

#include <QTextTable>

#include <algorithm>

namespace rtf {

namespace {

constexpr size_t MaxColumns = 64;
constexpr int MaxLength = 1000000; // twips, some 17 metres: no page is wider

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
        m_levels.push_back(t);
        moved = true;
    }
    return moved;
}

bool TableBuilder::moveToNextCell(Level& level)
{
    if (!level.cellEnded && !level.rowEnded)
        return false;
    QTextTable* table = level.table;
    // A new row costs a cell per column and a new column one per row: the
    // cells a document may make are bounded by its size, so that a short run
    // of \cell and \row cannot build a table of millions of cells. Past
    // that, the text goes on in the cell it is in.
    if (level.rowEnded) {
        if (level.row + 1 < table->rows() || spendCells(table->columns())) {
            ++level.row;
            level.column = 0;
            if (level.row >= table->rows())
                table->appendRows(1);
        }
    } else if (level.column + 1 < table->columns() || spendCells(table->rows())) {
        ++level.column;
        if (level.column >= table->columns())
            table->appendColumns(1);
    }
    level.cellEnded = level.rowEnded = false;
    m_cursor = table->cellAt(level.row, level.column).firstCursorPosition();
    return true;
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
