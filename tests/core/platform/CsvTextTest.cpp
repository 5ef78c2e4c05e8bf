/*
 * Tests the CSV helpers. field quotes a value holding ';', a quote, CR or LF and doubles inner
 * quotes. textField also keeps text that a spreadsheet would start as a formula as plain text. row
 * joins fields with ';' and ends the row with CRLF.
 */
#include "core/platform/CsvText.h"

#include <gtest/gtest.h>

namespace brisa::csv {
namespace {

TEST(CsvText, FieldsQuoteWhatWouldSplitARow)
{
    struct Case {
        QString in;
        QString out;
    };
    // A comma stays unquoted because only ';' separates fields here, and field leaves a leading
    // '-' as it is.
    for (const Case& c : {Case{"A5", "A5"}, Case{"", ""}, Case{"a;b", "\"a;b\""}, Case{"a,b", "a,b"},
                          Case{"say \"hi\"", "\"say \"\"hi\"\"\""}, Case{"\nline", "\"\nline\""},
                          Case{"end\r", "\"end\r\""}, Case{"--", "--"}, Case{"-5", "-5"}})
        EXPECT_EQ(field(c.in), c.out) << c.in.toStdString();
}

// Free text that a spreadsheet would run as a formula is shown as text; any other stays as it is.
TEST(CsvText, FreeTextNeverBecomesAFormula)
{
    struct Case {
        QString in;
        QString out;
    };
    // A leading =, +, -, @, tab or CR gets a ' prefix and quotes, while an = later in the text
    // leaves it unchanged.
    for (const Case& c : {Case{"=1+1", "\"'=1+1\""}, Case{"+7", "\"'+7\""}, Case{"-2+3", "\"'-2+3\""},
                          Case{"--", "\"'--\""}, Case{"@SUM(A1)", "\"'@SUM(A1)\""}, Case{"\tx", "\"'\tx\""},
                          Case{"\rx", "\"'\rx\""}, Case{"=HYPERLINK(\"a;b\")", "\"'=HYPERLINK(\"\"a;b\"\")\""},
                          Case{"Коридор = 2", "Коридор = 2"}, Case{"0B05", "0B05"}, Case{"", ""},
                          Case{"a;b", "\"a;b\""}})
        EXPECT_EQ(textField(c.in), c.out) << c.in.toStdString();
    EXPECT_EQ(row({"1", field("a;b"), ""}), "1;\"a;b\";\r\n");
}

} // namespace
} // namespace brisa::csv
