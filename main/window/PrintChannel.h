// A text channel to a printer: text goes down the page line by line.
//
// The writing position starts at the top-left corner of the page's printable
// area. A line end moves it to the left edge, one line height lower. Text
// that does not fit the rest of the line continues on the next line, broken
// between two characters. A full page continues at the top of a new page
// (started only when something more is written, so a job never ends on an
// empty page of its own making). A tab advances to the next multiple of eight
// average character widths.
#pragma once

#include <QFont>
#include <QPainter>
#include <QString>
#include <stdexcept>

class QPrinter;

// A failure of the channel; the message names the printer.
class EInOutError : public std::runtime_error {
public:
    explicit EInOutError(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

class PrintChannel final {
public:
    // Bound to printer; nothing is started until Open.
    explicit PrintChannel(QPrinter& printer);
    // Ends an open job quietly.
    ~PrintChannel();
    PrintChannel(const PrintChannel&) = delete;
    PrintChannel& operator=(const PrintChannel&) = delete;

    // Starts the job; EInOutError naming the printer when it cannot start.
    void Open();
    void SetFont(const QFont& font);
    void Write(const QString& text);
    void WriteLn();
    // Ends the job: what was written is printed. EInOutError when the
    // printer reports a failure; the channel is closed in any case.
    void Close();
    bool IsOpen() const { return m_painter.isActive(); }

private:
    QString PrinterName() const;
    void StartLine();
    void NextLine();
    void DrawRun(const QString& run, qreal x);

    QPrinter& m_printer;
    QPainter m_painter;
    qreal m_x = 0;
    qreal m_y = 0;
    qreal m_lineHeight = 1;
    qreal m_ascent = 0;
    qreal m_tabWidth = 8;
    qreal m_pageWidth = 0;
    qreal m_pageHeight = 0;
    bool m_pagePending = false;
};
