// The streaming JSON writer against QJsonDocument: the same document must come out byte for byte, compact and
// indented, whatever the strings hold.

#include "cli/JsonWriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

namespace {

QString units(std::initializer_list<char16_t> codes) {
    QString text;
    for (const char16_t code : codes)
        text.append(QChar(code));
    return text;
}

// {"list": [text, 7, true, null, {}, []], "nested": {text: text}, "text": text}, written by hand in the order
// QJsonObject sorts the names.
QByteArray written(const QString& text, JsonWriter::Format format) {
    JsonWriter writer(format);
    writer.beginObject();
    writer.key(QLatin1StringView("list")).beginArray();
    writer.quotedString(JsonWriter::quoted(text));
    writer.integer(7);
    writer.boolean(true);
    writer.null();
    writer.beginObject();
    writer.endObject();
    writer.beginArray();
    writer.endArray();
    writer.endArray();
    writer.key(QLatin1StringView("nested")).beginObject();
    writer.quotedKey(JsonWriter::quoted(text)).string(text);
    writer.endObject();
    writer.key(QLatin1StringView("text")).string(text);
    writer.endObject();
    return writer.text().toByteArray();
}

QByteArray documented(const QString& text, QJsonDocument::JsonFormat format) {
    const QJsonObject object{
        {"list", QJsonArray{text, 7, true, QJsonValue(QJsonValue::Null), QJsonObject{}, QJsonArray{}}},
        {"nested", QJsonObject{{text, text}}},
        {"text", text},
    };
    QByteArray out = QJsonDocument(object).toJson(format);
    // The document's own text ends an indented document with a line break; the writer leaves that to its caller.
    if (format == QJsonDocument::Indented)
        out.chop(1);
    return out;
}

} // namespace

class TestJsonWriter : public QObject {
    Q_OBJECT

private slots:
    void writesWhatTheDocumentWrites_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QString("poet");
        QTest::newRow("quote and backslash") << QString("say \"hi\" \\ bye");
        QTest::newRow("slash stays") << QString("a/b</script>");
        QTest::newRow("named control characters") << QString("\b\f\n\r\t");
        QTest::newRow("other control characters") << units({0x00, 0x01, 0x0b, 0x1b, 0x1f});
        QTest::newRow("delete and C1") << units({0x7f, 0x80, 0x9b, 0x9f});
        QTest::newRow("line and paragraph separators") << units({u'a', 0x2028, u'b', 0x2029});
        QTest::newRow("two and three bytes") << QString::fromUtf8("é 中文 \xef\xbf\xbf");
        QTest::newRow("non-BMP") << QString::fromUtf8("\xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf");
        QTest::newRow("name that was not UTF-8") << units({u'b', u'a', u'd', 0xdcff, 0xdc80});
        QTest::newRow("lone high surrogate at the end") << units({u'x', 0xd83d});
        QTest::newRow("high surrogate before a letter") << units({0xd83d, u'x'});
        QTest::newRow("two high surrogates then a low one") << units({0xd83d, 0xd83d, 0xde00});
        QTest::newRow("low before high") << units({0xde00, 0xd83d});
        // Long enough to go eight units at a time, with what stops that at each place of a block.
        QTest::newRow("long plain text") << QString("/home/someone/.claude/skills/a-long-skill-name");
        QTest::newRow("escape late in a block") << QString("abcdefg\"hijklmnopq\\rstuvwx\ny");
        QTest::newRow("non-ASCII after plain blocks")
            << QString::fromUtf8("abcdefghijklmnop中文 and more text \xf0\x9f\x98\x80!");
        QTest::newRow("pair split across blocks") << QString::fromUtf8("abcdefg\xf0\x9f\x98\x80hijklmnop");
        QTest::newRow("control character at a block's end") << QString("abcdefg\x01hijklmnop\x7f");
        QTest::newRow("lone surrogate after a block") << QString("abcdefghij") + units({0xdcff}) + QString("klmnopqrs");
    }
    void writesWhatTheDocumentWrites() {
        QFETCH(QString, text);
        QCOMPARE(written(text, JsonWriter::Format::compact), documented(text, QJsonDocument::Compact));
        QCOMPARE(written(text, JsonWriter::Format::indented), documented(text, QJsonDocument::Indented));
    }

    void numbersAsTheDocumentWritesThem_data() {
        QTest::addColumn<qint64>("number");
        for (const qint64 number : {qint64(0), qint64(-1), qint64(42), qint64(1000000), qint64(2147483647),
                                    qint64(-2147483648LL), qint64(9007199254740993LL)})
            QTest::addRow("%lld", static_cast<long long>(number)) << number;
    }
    void numbersAsTheDocumentWritesThem() {
        QFETCH(qint64, number);
        JsonWriter writer;
        writer.beginArray();
        writer.integer(number);
        writer.endArray();
        QCOMPARE(writer.text().toByteArray(), QJsonDocument(QJsonArray{number}).toJson(QJsonDocument::Compact));
    }

    void deepNestingIndentsAsTheDocument() {
        QJsonArray array{QString("leaf")};
        JsonWriter writer(JsonWriter::Format::indented);
        for (int depth = 0; depth < 20; ++depth) {
            array = QJsonArray{array, depth};
            writer.beginArray();
        }
        writer.beginArray();
        writer.string(QString("leaf"));
        writer.endArray();
        for (int depth = 0; depth < 20; ++depth) {
            writer.integer(depth);
            writer.endArray();
        }
        QCOMPARE(writer.text().toByteArray() + "\n", QJsonDocument(array).toJson(QJsonDocument::Indented));
    }

    void constantValueJoinsTheCompactText() {
        JsonWriter writer;
        writer.beginArray();
        writer.compactValue("{\"a\":1}");
        writer.compactValue("null");
        writer.endArray();
        QCOMPARE(writer.text().toByteArray(), QByteArray("[{\"a\":1},null]"));
    }

    void emptyTopLevelContainers_data() {
        QTest::addColumn<bool>("object");
        QTest::addColumn<bool>("indented");
        QTest::newRow("object, compact") << true << false;
        QTest::newRow("object, indented") << true << true;
        QTest::newRow("array, compact") << false << false;
        QTest::newRow("array, indented") << false << true;
    }
    void emptyTopLevelContainers() {
        QFETCH(bool, object);
        QFETCH(bool, indented);
        JsonWriter writer(indented ? JsonWriter::Format::indented : JsonWriter::Format::compact);
        object ? writer.beginObject() : writer.beginArray();
        object ? writer.endObject() : writer.endArray();
        const QJsonDocument document = object ? QJsonDocument(QJsonObject{}) : QJsonDocument(QJsonArray{});
        QByteArray expected = document.toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
        if (indented)
            expected.chop(1);
        QCOMPARE(writer.text().toByteArray(), expected);
    }
};

QTEST_GUILESS_MAIN(TestJsonWriter)
#include "tst_jsonwriter.moc"
