// The window's texts for failed transfers: Russian in the log panel and the retry dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <string>

#include "art/picture_button.h"
#include "gui/core_operations.h"
#include "gui/error_form.h"
#include "gui/gui_test_util.h"
#include "gui/transparent_rich_edit.h"
#include "net/downloads_test_helper.h"
#include "net/text_pauses.h"

namespace gui::testing {
namespace {

class ErrorTextsWindowTest : public WindowTest {
 protected:
  ErrorTextsWindowTest() { net::SetTextErrorPauseForTesting(std::chrono::milliseconds(0)); }
  ~ErrorTextsWindowTest() override {
    net::SetTextErrorPauseForTesting(std::chrono::milliseconds(net::text_pauses::kErrorPauseMs));
  }
};

// The real update run against a server that refuses connections: the panel and the dialog say
// so in Russian, and the transfer library's English stays out of the window.
TEST_F(ErrorTextsWindowTest, ARefusedConnectionIsShownInRussian) {
  dir_.WriteFile("launcher.ini",
                 "[Options]\r\n[UpdateServers]\r\nServerCount=1\r\n"
                 "UpdateServerHost_1=http://127.0.0.1:1/\r\nUpdateServerName_1=S1\r\n");
  settings_written_ = true;
  MakeClientFolder();
  Open(CoreOperations());
  ShowWithoutAutoUpdate();
  std::string label;
  WhenModal([&](QWidget* modal) {
    auto* form = qobject_cast<TErrorForm*>(modal);
    ASSERT_NE(form, nullptr) << "the modal window is not the retry dialog";
    label = form->ErrorLabel()->text().toStdString();
    form->reject();  // give up
  });
  QTest::mouseClick(Main().RBut(), Qt::LeftButton);
  const std::string why = "Не удалось подключиться к серверу 127.0.0.1:1";
  EXPECT_EQ(label.rfind("Ошибка загрузки данных\n" + why, 0), 0u) << label;
  const std::string panel = Main().Log()->toPlainText().toStdString();
  EXPECT_NE(panel.find("Проверка обновлений...ошибка\n" + why + "\n"), std::string::npos) << panel;
  for (const char* english : {"onnect", "Failed", "port"}) {
    EXPECT_EQ(panel.find(english), std::string::npos) << panel;
    EXPECT_EQ(label.find(english), std::string::npos) << label;
  }
}

}  // namespace
}  // namespace gui::testing
