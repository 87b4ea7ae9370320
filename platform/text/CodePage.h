#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>

// A Windows code page as a pair of tables built once from Qt's ICU-backed
// converters. Decoding never loses a byte: a byte (or a lead byte without a
// valid trail) that the code page gives no character of its own is kept as a
// stand-in character that encodes back to exactly that byte, so bytes read in
// a code page are written back unchanged. Encoding only ever writes a byte
// sequence the code page itself maps to the character; it never substitutes.
class CodePage {
public:
    static constexpr int Utf8 = 65001;

    // The shared tables of a code page; nullptr when the platform has no
    // converter for it. UTF-8 has no table (see ByteDecoder).
    static const CodePage* get(int codePage);

    int number() const { return m_number; }
    bool isDoubleByte() const { return m_doubleByte; }

    QString decode(QByteArrayView bytes) const;
    // False (and out left partial) when a character has no bytes here.
    bool encode(QStringView text, QByteArray& out) const;
    bool canEncode(QStringView text) const;

    // One step of decoding: the character of a single byte, or of a lead and
    // trail pair. isLead tells whether the byte starts a pair.
    bool isLead(unsigned char byte) const { return m_lead[byte]; }
    char16_t single(unsigned char byte) const { return m_single[byte]; }
    char16_t pair(unsigned char lead, unsigned char trail) const;

    struct Tables;

private:
    explicit CodePage(int number);

    int m_number;
    bool m_doubleByte = false;
    bool m_lead[256] = {};
    char16_t m_single[256] = {};
    std::shared_ptr<Tables> m_tables;
};

// Decodes bytes that arrive a few at a time, for instance one RTF token per
// byte, keeping an unfinished multi-byte sequence until its next byte comes.
class ByteDecoder {
public:
    explicit ByteDecoder(int codePage = 1252) { setCodePage(codePage); }

    // Switching drops an unfinished sequence as U+FFFD into out.
    void setCodePage(int codePage, QString* out = nullptr);
    // How a double-byte code page's lead byte without its trail is shown:
    // as its own stand-in, which writes back the same byte (the default), or
    // as the byte in code page 1252, which is what writers that put one into
    // a document meant (a bullet in a symbol font tagged double-byte).
    void setWesternLoneLeads(bool western) { m_westernLoneLeads = western; }
    int codePage() const { return m_codePage; }

    void feed(unsigned char byte, QString& out);
    // Ends the current sequence: an unfinished one is written as U+FFFD
    // (UTF-8) or as a lone lead byte (double-byte, see above).
    void flush(QString& out);
    bool pending() const { return m_pendingCount != 0; }

private:
    QChar loneLead(unsigned char byte) const;

    int m_codePage = 1252;
    const CodePage* m_table = nullptr;
    bool m_westernLoneLeads = false;
    unsigned char m_pending[4] = {};
    int m_pendingCount = 0;
    int m_utf8Need = 0;
    char32_t m_utf8Value = 0;
};

// The code page of an RTF or GDI character set number, 0 when the number says
// "use the document's own" (DEFAULT_CHARSET) or is unknown; 2 (symbol) gives 42.
int codePageOfCharset(int charset);
// The character set number written for a code page in a font table.
int charsetOfCodePage(int codePage);
