// The one place where the program's GBK texts and Qt's strings meet.
//
// GB18030 is byte-identical to GBK for every GBK character and also has codes for every other character, so
// whatever the user types or pastes survives as bytes and comes back unchanged. A zero character cannot be
// part of a text and is dropped on the way in.
#pragma once

#include <QString>
#include <QStringView>
#include <functional>

#include "text/text.h"

namespace marlowen {

QString toQString(TextView text);
// The same conversion for a long text, handed on in consecutive pieces of about `pieceBytes` bytes' worth,
// so that no string of the full length needs to exist: the pieces together are toQString(text). Returns
// whether fromQString of the pieces gives back exactly `text`, so that the text need not be kept as well.
bool toQStringInPieces(TextView text, std::size_t pieceBytes,
                       const std::function<void(const QString&)>& take);
Text fromQString(QStringView string);

}  // namespace marlowen
