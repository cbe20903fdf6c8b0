/*
 * Checks the message functions through test::MessageRecorder, which stands in for the handler and
 * records each box as kind, caption and text. The cases cover formatted errors, yes/no answers,
 * the cut to MESSAGE_BUFFER, reports by table entry, and putting the earlier handler back.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"

namespace kelvora {
namespace {

TEST(MessageSink, ShowErrorFormatsCaptionAndText) {
  test::MessageRecorder recorder;
  // show_error returns ANSWER_OK, and its text is formatted printf-style from the arguments after
  // it, as the second call shows.
  EXPECT_EQ(show_error("Error: 30", "Cannot create viewer window."), ANSWER_OK);
  show_error("Error Making Dir...(4311)", "%s\\%s %d", "C:", "dir", 7);
  EXPECT_EQ(recorder.lines(), (std::vector<std::string>{"Error: 30|Cannot create viewer window.",
                                                        "Error Making Dir...(4311)|C:\\dir 7"}));
  EXPECT_EQ(recorder.Messages[0].Kind, MessageKind::Error);
}

TEST(MessageSink, AskYesNoReturnsSixOrSeven) {
  test::MessageRecorder recorder;
  // The recorder hands out these answers in turn. 42 is neither yes nor no, and ask_yes_no turns
  // it into 7, the no answer.
  recorder.Answers = {ANSWER_YES, ANSWER_NO, 42};
  EXPECT_EQ(ask_yes_no("Q", "one?"), 6);
  EXPECT_EQ(ask_yes_no("Q", "two?"), 7);
  EXPECT_EQ(ask_yes_no("Q", "odd answer?"), 7);
  EXPECT_EQ(recorder.Messages[0].Kind, MessageKind::YesNo);
}

TEST(MessageSink, TextsAreCutToTheBuffer) {
  test::MessageRecorder recorder;
  const std::string long_text(3000, 'x');
  show_error("Cap", "%s", long_text.c_str());
  // 3000 characters of formatted text are cut to one less than MESSAGE_BUFFER.
  EXPECT_EQ(recorder.Messages[0].Text.size(), MESSAGE_BUFFER - 1);
  show_plain_message("Plain", "text");
  EXPECT_EQ(recorder.Messages[1].Kind, MessageKind::Plain);
}

// A report by table entry shows the entry's caption and text in its own
// kind of box, the fields filled; a plain box's path is never cut.
TEST(MessageSink, TableEntriesReachTheirBoxesAsTheTableHoldsThem) {
  test::MessageRecorder recorder;
  recorder.Answers = {ANSWER_YES};
  const std::string long_path(3000, 'd');
  EXPECT_EQ(show_error(DATA_FILE_TOO_SHORT, "a.dat", "b.txt"), ANSWER_OK);
  EXPECT_EQ(ask_yes_no(PASSWORD_RETRY), ANSWER_YES);
  // The 3000-byte path reaches the box whole, unlike the formatted text above.
  show_plain_message(DIRECTORY_NOT_MADE, long_path.c_str());
  show_plain_message(PICTURE_NOT_LOADED);
  EXPECT_EQ(
      recorder.Messages,
      (std::vector<test::Message>{
          {MessageKind::Error, "Error:(345638)", "The data file a.dat is too short for [b.txt]."},
          {MessageKind::YesNo, "Password Incorrect.",
           "Password incorrect, do you want to try again?\r\n\r\n( case sensitive - make "
           "sure \"CAPS LOCK\" is not on )"},
          {MessageKind::Plain, "Error Making Dir...(4311)", long_path},
          {MessageKind::Plain, "ERROR:", "OleLoad FAILED!"}}));
}

TEST(MessageSink, TheRecorderRestoresThePreviousHandler) {
  int outer_calls = 0;
  // set_message_handler returns the handler it replaces. The outer handler counts its calls, so
  // the test sees that only the call made after the recorder's scope reached it.
  auto previous = set_message_handler([&](MessageKind, const std::string&, const std::string&) {
    return ++outer_calls, ANSWER_OK;
  });
  {
    test::MessageRecorder inner;
    show_error("a", "b");
  }
  show_error("c", "d");
  EXPECT_EQ(outer_calls, 1);
  // Puts back the handler that was in place before this test.
  set_message_handler(std::move(previous));
}

}  // namespace
}  // namespace kelvora
