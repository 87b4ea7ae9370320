#include "platform/dialogs/TFontDialog.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFormLayout>
#include <QKeyEvent>
#include <QPixmap>
#include <QVBoxLayout>

#include <cmath>

namespace {

struct NamedColor {
    const char* name;
    QRgb rgb;
};

// The sixteen colours a font dialog offers, under their usual names.
constexpr NamedColor namedColors[] = {
    {"Black", 0x000000},
    {"Maroon", 0x800000},
    {"Green", 0x008000},
    {"Olive", 0x808000},
    {"Navy", 0x000080},
    {"Purple", 0x800080},
    {"Teal", 0x008080},
    {"Gray", 0x808080},
    {"Silver", 0xC0C0C0},
    {"Red", 0xFF0000},
    {"Lime", 0x00FF00},
    {"Yellow", 0xFFFF00},
    {"Blue", 0x0000FF},
    {"Fuchsia", 0xFF00FF},
    {"Aqua", 0x00FFFF},
    {"White", 0xFFFFFF},
};

struct Script {
    const char* name;
    int charset;
};

// The character sets a font can declare, by the script they serve.
constexpr Script scripts[] = {
    {"Western", 0},
    {"Central European", 238},
    {"Cyrillic", 204},
    {"Greek", 161},
    {"Turkish", 162},
    {"Baltic", 186},
    {"Hebrew", 177},
    {"Arabic", 178},
    {"Vietnamese", 163},
    {"Thai", 222},
    {"Japanese", 128},
    {"Korean", 129},
    {"Chinese Simplified", 134},
    {"Chinese Traditional", 136},
    {"Symbol", 2},
    {"OEM/DOS", 255},
    {"Mac", 77},
    {"Default", DEFAULT_CHARSET},
};

QIcon swatch(const QColor& color)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(color);
    return QIcon(pixmap);
}

// The colour list: the named colours, the font's own when it is none of
// them, and a last entry that asks for any other.
class ColorBox : public QComboBox {
public:
    ColorBox(const QColor& current, QWidget* parent)
        : QComboBox(parent)
    {
        setObjectName(QStringLiteral("Color"));
        for (const NamedColor& c : namedColors)
            addItem(swatch(QColor(c.rgb)), QString::fromLatin1(c.name), QColor(c.rgb));
        choose(current);
        addItem(QStringLiteral("Other..."));
        connect(this, &QComboBox::activated, this, [this](int index) {
            if (index != count() - 1) {
                m_last = index;
                return;
            }
            const QColor picked = QColorDialog::getColor(color(m_last), this, QStringLiteral("Color"));
            if (picked.isValid())
                choose(picked);
            else
                setCurrentIndex(m_last);
        });
    }

    QColor color() const { return color(currentIndex()); }

private:
    QColor color(int index) const { return itemData(index).value<QColor>(); }

    void choose(const QColor& color)
    {
        int index = findData(color);
        if (index < 0) {
            // One entry for a colour of its own, right after the named ones.
            index = int(std::size(namedColors));
            if (count() > index && itemText(index) == QLatin1String("Custom")) {
                setItemData(index, color);
                setItemIcon(index, swatch(color));
            } else {
                insertItem(index, swatch(color), QStringLiteral("Custom"), color);
            }
        }
        setCurrentIndex(index);
        m_last = index;
    }

    int m_last = 0;
};

QComboBox* scriptBox(int charset, QWidget* parent)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(QStringLiteral("Script"));
    for (const Script& s : scripts)
        box->addItem(QString::fromLatin1(s.name), s.charset);
    if (box->findData(charset) < 0)
        box->addItem(QStringLiteral("Character set %1").arg(charset), charset);
    box->setCurrentIndex(box->findData(charset));
    return box;
}

// Return and Escape that reach Qt's font dialog, which is only a part of
// ours, answer ours: left to it, it closes itself (or swallows Return in
// its size field) and leaves ours open with a hole where it was.
class DialogKeys : public QObject {
public:
    explicit DialogKeys(QDialog& dialog)
        : QObject(&dialog)
        , m_dialog(dialog)
    {
    }

    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Cancel)) {
            m_dialog.reject();
            return true;
        }
        const bool plain = key->modifiers() == Qt::NoModifier
            || (key->modifiers() == Qt::KeypadModifier && key->key() == Qt::Key_Enter);
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            m_dialog.accept();
            return true;
        }
        return false;
    }

private:
    QDialog& m_dialog;
};

} // namespace

TFontDialog::TFontDialog(QObject* owner)
    : TCommonDialog(owner)
{
}

bool TFontDialog::runQt(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FontDialog"));
    dialog.setWindowTitle(QStringLiteral("Font"));
    auto* layout = new QVBoxLayout(&dialog);

    // Qt's font dialog chooses face, style, size, underline and strike-out;
    // colour and script are asked beside it.
    auto* fonts = new QFontDialog(&dialog);
    fonts->setWindowFlags(Qt::Widget);
    fonts->setSizeGripEnabled(false);
    fonts->setOptions(QFontDialog::NoButtons | QFontDialog::DontUseNativeDialog);
    fonts->setCurrentFont(Font.toQFont());
    layout->addWidget(fonts);
    fonts->installEventFilter(new DialogKeys(dialog));
    // Its lists end it on Return before any key reaches it; its end is ours.
    QObject::connect(fonts, &QDialog::finished, &dialog, &QDialog::done);
    // What the dialog shows for our font: a face it does not know shows as
    // the face that stands in for it (in its regular style, whatever the
    // font's), and a size as the dialog rounds it. Left so, they stay what
    // they were.
    const QFont shown = fonts->currentFont();

    auto* more = new QFormLayout;
    ColorBox* color = nullptr;
    if (Options.contains(fdEffects)) {
        color = new ColorBox(Font.Color, &dialog);
        more->addRow(QStringLiteral("&Color:"), color);
    }
    QComboBox* script = scriptBox(Font.Charset, &dialog);
    more->addRow(QStringLiteral("Sc&ript:"), script);
    layout->addLayout(more);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted)
        return false;

    const QFont chosen = fonts->currentFont();
    TFont result = TFont::fromQFont(chosen, color ? color->color() : Font.Color);
    if (chosen.family() == shown.family()) {
        result.Name = Font.Name;
        result.Pitch = Font.Pitch;
    } else {
        result.Pitch = QFontDatabase::isFixedPitch(chosen.family()) ? fpFixed : fpVariable;
    }
    if (std::abs(chosen.pointSizeF() - shown.pointSizeF()) < 0.01)
        result.Height = Font.Height;
    auto keep = [&](TFontStyle style) {
        if (Font.Style.contains(style))
            result.Style += style;
        else
            result.Style -= style;
    };
    if (chosen.weight() == shown.weight() && chosen.style() == shown.style()) {
        keep(fsBold);
        keep(fsItalic);
    }
    if (chosen.underline() == shown.underline())
        keep(fsUnderline);
    if (chosen.strikeOut() == shown.strikeOut())
        keep(fsStrikeOut);
    result.Charset = script->currentData().toInt();
    Font = result;
    return true;
}
