// What a till that works through another till's cloud (the main till, over
// the till link) says while that till does not answer.
#pragma once

#include <QString>

class QWidget;

namespace tendaro {

namespace cloud {
class CloudApi;
} // namespace cloud

QString mainTillUnreachableText();
// For what cannot be done without the main till: try again once it answers.
QString mainTillAwayText();

// After something was saved on this till: while the main till does not
// answer, says so again over `screen` (unless it is being said now), so
// that whoever saves learns that it waits here.
void remindMainTillUnreachable(QWidget* screen, const cloud::CloudApi* cloud);

} // namespace tendaro
