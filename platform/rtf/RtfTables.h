#pragma once

#include <QTextCursor>

#include <vector>

class QTextTable;

namespace rtf {

// The tables being filled, outermost first, and the cursor that fills them.
// RTF gives a table only as paragraphs marked as in one and the marks that
// end cells and rows; this turns those into a QTextTable, nested ones
// included, and keeps the number of cells in proportion to the input.
class TableBuilder {
public:
    TableBuilder(QTextCursor& cursor, qint64 cellBudget)
        : m_cursor(cursor)
        , m_cellBudget(cellBudget)
    {
    }

    int depth() const { return int(m_levels.size()); }
    // The innermost table's cell or row has ended: what follows goes into
    // the next one.
    bool nextCellPending() const
    {
        return !m_levels.empty() && (m_levels.back().cellEnded || m_levels.back().rowEnded);
    }

    // The row definition (\trowd, \cellxN) gives a new outer table its columns.
    void beginRowDefinition() { m_cellEdges.clear(); }
    void addCellEdge(int twips);

    // Closes the tables deeper than level, with the cursor after them, moves
    // on to the next cell of the innermost one if its cell ended, and opens
    // tables down to level. True when the cursor went to a new block, whose
    // layout is then the default one.
    bool reach(int level);
    void endCell();
    void endRow();

private:
    struct Level {
        QTextTable* table = nullptr;
        int row = 0;
        int column = 0;
        bool cellEnded = false;
        bool rowEnded = false;
    };

    bool moveToNextCell(Level& level);
    bool spendCells(qint64 cells)
    {
        if (cells > m_cellBudget)
            return false;
        m_cellBudget -= cells;
        return true;
    }

    QTextCursor& m_cursor;
    qint64 m_cellBudget;
    std::vector<Level> m_levels;
    std::vector<int> m_cellEdges; // right edges of the row's cells, in twips
};

} // namespace rtf
