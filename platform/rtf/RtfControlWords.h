#pragma once

#include <string_view>

namespace rtf {

// Control words longer than this are no word the reader knows; their names
// are cut here so that a word of megabytes costs no lookup of its own.
constexpr int MaxNameLength = 32;

// The control words the reader acts on. Every other word is Unknown and
// passed over; SkipDest stands for the destinations whose content is never
// body text.
enum class ControlWord : unsigned char {
    Unknown,
    // Destinations
    Fonttbl,
    Colortbl,
    Pict,
    SkipDest,
    Shppict,
    Upr,
    Ud,
    Field,
    Fldinst,
    Fldrslt,
    Shp,
    Shpinst,
    Shprslt,
    Sp,
    // Header
    Ansi,
    Mac,
    Pc,
    Pca,
    Ansicpg,
    Deff,
    Uc,
    U,
    Bin,
    // Font table
    F,
    Fcharset,
    Cpg,
    Fnil,
    Froman,
    Fswiss,
    Fmodern,
    Fscript,
    Fdecor,
    Ftech,
    Fbidi,
    Fprq,
    // Colour table
    Red,
    Green,
    Blue,
    // Character formatting
    Plain,
    Fs,
    B,
    I,
    Ul,
    Ulnone,
    Strike,
    Striked,
    Cf,
    Cb,
    Highlight,
    Chcbpat,
    Super,
    Sub,
    Nosupersub,
    V,
    // Paragraphs
    Par,
    Sect,
    Pard,
    Line,
    Tab,
    Ql,
    Qr,
    Qc,
    Qj,
    Li,
    Ri,
    Fi,
    Sb,
    Sa,
    Tx,
    Tqr,
    Tqc,
    Tqdec,
    // Tables
    Trowd,
    Cellx,
    Intbl,
    Itap,
    Cell,
    Nestcell,
    Row,
    Nestrow,
    // Pictures
    Pngblip,
    Jpegblip,
    Dibitmap,
    Wbitmap,
    Emfblip,
    Wmetafile,
    Macpict,
    Picw,
    Pich,
    Picwgoal,
    Pichgoal,
    Picscalex,
    Picscaley,
    // Characters
    Emdash,
    Endash,
    Emspace,
    Enspace,
    Qmspace,
    Bullet,
    Lquote,
    Rquote,
    Ldblquote,
    Rdblquote,
    Zwj,
    Zwnj,
    Ltrmark,
    Rtlmark,
    Zwbo,
    Zwnbo,
    Chftn,
    // Lists
    Listtable,
    Listoverridetable,
    List,
    Listid,
    Listlevel,
    Levelnfc,
    Levelnfcn,
    Levelstartat,
    Levelfollow,
    Levellegal,
    Levelnorestart,
    Leveltext,
    Levelnumbers,
    Listoverride,
    Lfolevel,
    Listoverridestartat,
    Listoverrideformat,
    Ls,
    Ilvl,
    Listtext,
    Pntext,
};

ControlWord controlWordOf(std::string_view name);

// The character a word stands for (\emdash, \bullet, ...), 0 for any other word.
char16_t characterOf(ControlWord word);

} // namespace rtf
