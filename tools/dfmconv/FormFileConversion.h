#pragma once

#include <QByteArray>
#include <QString>

// One conversion of dfmconv: the input whole in memory, the output whole or
// an Exception with the message to report, naming the fault.
enum class Direction { ToText, ToBinary };

struct FormFileConversion {
    QByteArray output;
    bool alreadyInForm = false; // output is the input, which was read through as a form
};

// totext takes a form file with its resource header or a bare component
// stream; tobinary gives a form file with the header. An input already in
// the wanted form must read as a form, and is then given back as it is.
FormFileConversion convertForm(Direction direction, const QByteArray& input);

// "text form" or "binary form", for what is said of a file.
QString formName(Direction direction);
