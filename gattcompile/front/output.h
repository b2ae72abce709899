// The console of gattcompile: everything it says goes to standard output.
#pragma once

#include <QObject>
#include <QTextStream>

class Output : public QObject
{
    Q_OBJECT
public:
    explicit Output(QObject *parent = nullptr);

public slots:
    // Prints the text as given and flushes it.
    void write(QString str);
    // Prints the text and a line end, then ends the program with status 1.
    void error(QString str);

private:
    QTextStream stream;
};
