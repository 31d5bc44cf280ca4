/*
 * Walks a stored stream from one message to the next: parse at the offset, apply to the screen,
 * count, advance by the message's size. The first parse or frame error ends the walk, and the
 * report then holds the counts up to there and the offset where the failing message begins. The
 * screen keeps what the earlier messages drew.
 */
#include "gateway/saved_stream.h"

#include "gateway/stream_parser.h"

namespace showcast::gateway {

StreamReport ReplayStream(std::span<const std::uint8_t> bytes, ScreenRebuilder& screen,
                          ClientFrameRules* rules) {
  StreamReport report;
  std::size_t offset = 0;
  while (offset < bytes.size()) {
    const ParseOutcome outcome = ParseClientMessage(bytes.subspan(offset));
    if (outcome.status != ParseStatus::Complete) {
      // The span is the whole stream, so a parser that wants more bytes can get none: the stream
      // was cut off.
      report.error = outcome.status == ParseStatus::NeedMore ? protocol::DecodeError::Truncated
                                                             : outcome.error;
      report.errorOffset = offset;
      return report;
    }
    const ClientMessage& message = outcome.message;
    switch (message.kind) {
      case MessageKind::Frame:
        if (const protocol::DecodeError error =
                screen.ApplyFrame(message.header, message.payload, rules);
            error != protocol::DecodeError::None) {
          report.error = error;
          report.errorOffset = offset;
          return report;
        }
        ++report.frames;
        break;
      case MessageKind::Info:
        screen.AnnounceColourCode(message.colourCode);
        ++report.infos;
        break;
      case MessageKind::ModeChange:
        // As after an info message, the old picture no longer counts, so a delta frame coming next
        // stops the replay with DeltaBeforeFullPicture.
        screen.AnnounceColourCode(message.colourCode);
        ++report.modeChanges;
        break;
      case MessageKind::NoData:
        ++report.noData;
        break;
      case MessageKind::Exit:
        ++report.exits;
        break;
      case MessageKind::None:
        break;
    }
    offset += message.size;
  }
  return report;
}

}  // namespace showcast::gateway
