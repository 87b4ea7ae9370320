#pragma once

#include <QTextCursor>

#include <vector>

class QTextTable;

namespace rtf {

// The tables being filled, outermost first, and the cursor that fills them.
// RTF gives a table only as paragraphs marked as in one and the marks that
// end cells and rows; this turns those into a QTextTable, nested ones
// included, and keeps the number of cells in proportion to the input.
//
// A QTextTable works out its grid anew after every change of its shape, so
// a table grown a row or a column at a time costs time in the square of its
// size. Rows and columns are therefore added in batches that grow with the
// table, and the ones no cell reached are taken off when the table closes.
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
    // Gives the tables still open at the end of the document their shape.
    void finish();

private:
    struct Level {
        QTextTable* table = nullptr;
        int row = 0; // of the cell being filled
        int column = 0;
        int rows = 1; // the table has, some of them ahead of the content
        int columns = 1;
        int usedColumns = 1; // reached by a cell, or given by the row definition
        bool cellEnded = false;
        bool rowEnded = false;
    };

    bool moveToNextCell(Level& level);
    bool addRows(Level& level);
    bool addColumns(Level& level);
    // Takes off the rows no cell reached, and with RowsAndColumns the
    // columns too.
    enum class Trim { Rows, RowsAndColumns };
    void trim(Level& level, Trim what = Trim::RowsAndColumns);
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
