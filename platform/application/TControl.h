#pragma once

class QWidget;

// How a control places itself in its parent. The parents of the form layer
// (tab sheets) lay out their children by it; alClient fills what is left.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

TAlign alignOf(const QWidget* control);
void setAlignOf(QWidget* control, TAlign align);
