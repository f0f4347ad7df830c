/*
 * Checks the PosSettings getters and setters against two kinds of storage: a test store whose
 * value map is read and filled directly, and the record store's "pos" box in a temporary folder.
 * The calls are static and share one current store, so each test first picks its own, through
 * ScopedPosStore or setStore(nullptr). After setStore(nullptr) the settings come from the open
 * "pos" box, and calls throw MorvError when it is not open.
 */
#include "core/pos/pos_settings.h"

#include "fakes.h"
#include "store/morv.h"
#include "store/morv_error.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tendaro;
using tendaro::test::ScopedPosStore;

TEST(PosSettings, NewComputerGivesTheDefaults)
{
    ScopedPosStore box;
    EXPECT_EQ(PosSettings::printerName(), "");
    EXPECT_EQ(PosSettings::receiptMm(), 80);
    EXPECT_TRUE(PosSettings::autoPrint());
    EXPECT_TRUE(PosSettings::drawerOnCash());
    EXPECT_EQ(PosSettings::displayType(), "off");
    EXPECT_EQ(PosSettings::displayPort(), "");
    EXPECT_EQ(PosSettings::displayBaud(), 2400);
    EXPECT_TRUE(box.store->values.empty()) << "reads never write";
}

TEST(PosSettings, SettersStoreTheSevenKeysWithPlainValuesVisibleAtOnce)
{
    ScopedPosStore box;
    PosSettings::setPrinterName("EPSON TM-T20");
    PosSettings::setReceiptMm(58);
    PosSettings::setAutoPrint(false);
    PosSettings::setDrawerOnCash(false);
    PosSettings::setDisplayType("vfd");
    PosSettings::setDisplayPort("COM3");
    PosSettings::setDisplayBaud(9600);

    EXPECT_EQ(PosSettings::printerName(), "EPSON TM-T20");
    EXPECT_EQ(PosSettings::receiptMm(), 58);
    EXPECT_FALSE(PosSettings::autoPrint());
    EXPECT_FALSE(PosSettings::drawerOnCash());
    EXPECT_EQ(PosSettings::displayType(), "vfd");
    EXPECT_EQ(PosSettings::displayPort(), "COM3");
    EXPECT_EQ(PosSettings::displayBaud(), 9600);

    const auto& v = box.store->values;
    // The exact count catches an extra key, which the lookups below would miss.
    ASSERT_EQ(v.size(), 7u);
    EXPECT_EQ(v.at("printerName"), morv::Value(std::string("EPSON TM-T20")));
    EXPECT_EQ(v.at("receiptMm"), morv::Value(58));
    EXPECT_EQ(v.at("autoPrint"), morv::Value(false));
    EXPECT_EQ(v.at("drawerOnCash"), morv::Value(false));
    EXPECT_EQ(v.at("displayType"), morv::Value(std::string("vfd")));
    EXPECT_EQ(v.at("displayPort"), morv::Value(std::string("COM3")));
    EXPECT_EQ(v.at("displayBaud"), morv::Value(9600));
}

TEST(PosSettings, ClearingThePrinterAndSettingItAgain)
{
    ScopedPosStore box;
    PosSettings::setPrinterName("Receipt");
    PosSettings::setPrinterName("");
    EXPECT_EQ(PosSettings::printerName(), "");
    PosSettings::setPrinterName("Receipt");
    EXPECT_EQ(PosSettings::printerName(), "Receipt");
}

TEST(PosSettings, AValueOfAnotherTypeIsATypeError)
{
    ScopedPosStore box;
    // Written straight into the map, because the setters store only the right type. Nothing is
    // converted on reading: the text "80" does not become 80, nor 1 true.
    box.store->values["receiptMm"] = morv::Value(std::string("80"));
    box.store->values["autoPrint"] = morv::Value(1);
    box.store->values["displayPort"] = morv::Value(3);
    EXPECT_THROW(PosSettings::receiptMm(), morv::TypeError);
    EXPECT_THROW(PosSettings::autoPrint(), morv::TypeError);
    EXPECT_THROW(PosSettings::displayPort(), morv::TypeError);
}

TEST(PosSettings, LivesInTheRecordStoresBoxPosAndSurvivesARestart)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    // Each Morv() is a temporary, yet the folder given here serves the openBox calls below, so
    // init must come first.
    morv::Morv().init(home.path().toStdString());
    PosSettings::setStore(nullptr);
    // Must be open before the first read, which would otherwise throw.
    auto box = morv::Morv().openBox<morv::Value>("pos");
    EXPECT_EQ(PosSettings::displayBaud(), 2400);
    PosSettings::setDisplayType("led8");
    PosSettings::setDisplayBaud(4800);
    PosSettings::setAutoPrint(false);
    // Reading through the box itself shows that the setter wrote there.
    EXPECT_EQ(box->get("displayType"), morv::Value(std::string("led8")));
    box->close();

    // Closing and reopening stands in for the restart. The three values set above come back, while
    // drawerOnCash, never set, still gives its default of true.
    box = morv::Morv().openBox<morv::Value>("pos");
    EXPECT_EQ(PosSettings::displayType(), "led8");
    EXPECT_EQ(PosSettings::displayBaud(), 4800);
    EXPECT_FALSE(PosSettings::autoPrint());
    EXPECT_TRUE(PosSettings::drawerOnCash());
    box->close();
    EXPECT_THROW(PosSettings::displayType(), morv::MorvError) << "a closed box is no open box";
}

TEST(PosSettings, WithoutTheOpenBoxEveryCallFails)
{
    PosSettings::setStore(nullptr);
    // Caught by hand because the message is compared too; FAIL covers the case where nothing is
    // thrown.
    try {
        PosSettings::displayType();
        FAIL() << "expected the store's error";
    } catch (const morv::MorvError& e) {
        EXPECT_EQ(e.message(), "Box not found. Did you forget to call Morv.openBox()?");
    }
    EXPECT_THROW(PosSettings::setDisplayBaud(4800), morv::MorvError);
}
