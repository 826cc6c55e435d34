// Streams: the services through which plug-ins read their own files (open,
// read an object's tags, read values, close), and where the host looks for
// those files.
#include <cstring>
#include <optional>
#include <string>

#include "host_internals.h"
#include "support/untrusted_file.h"

namespace standin {

namespace {

// Length is capped at the array's size, so a name that fills fileName without a closing zero byte
// is not read past its end.
std::string StreamFileName(const StreamFile* file) {
  return std::string(file->fileName,
                     strnlen(file->fileName, sizeof file->fileName));
}

int OpenStream(StreamFile* file) {
  // Recorded before the attempt, so an open that fails is recorded too.
  Internals().Record(slots::kOpenStream, "OpenStream", StreamFileName(file));
  return Internals().OpenStreamFile(file);
}

void CloseStream(StreamFile* file) {
  Internals().Record(slots::kCloseStream, "CloseStream");
  Internals().CloseStreamFile(file);
}

void ReadObjectFromStream(HostObject* object, StreamFile* file) {
  // A null object is recorded as ref 0 and still handed on.
  Internals().Record(slots::kReadObjectFromStream, "ReadObjectFromStream",
                     Labelled("ref", object ? object->referenceNumber : 0));
  Internals().ReadStreamForObject(object, file);
}

void ReadInt(int* value, void* stream) {
  Internals().Record(slots::kReadInt, "ReadInt");
  // The cast is unchecked: stream must point to a TextStream.
  static_cast<TextStream*>(stream)->ReadInt(value);
}

void ReadFloat(float* value, void* stream) {
  Internals().Record(slots::kReadFloat, "ReadFloat");
  static_cast<TextStream*>(stream)->ReadFloat(value);
}

void ReadString(char* buffer, int limit, void* stream) {
  Internals().Record(slots::kReadString, "ReadString",
                     Labelled("limit", limit));
  static_cast<TextStream*>(stream)->ReadString(buffer, limit);
}

void ReadDataMessage(DataMessage* message, void* stream) {
  Internals().Record(slots::kReadDataMessage, "ReadDataMessage");
  static_cast<TextStream*>(stream)->ReadDataMessage(message);
}

}  // namespace

void StandInHost::InstallStreamServices() {
  Install<slots::kOpenStream, &OpenStream>(services_);
  Install<slots::kCloseStream, &CloseStream>(services_);
  Install<slots::kReadObjectFromStream, &ReadObjectFromStream>(services_);
  Install<slots::kReadInt, &ReadInt>(services_);
  Install<slots::kReadFloat, &ReadFloat>(services_);
  Install<slots::kReadString, &ReadString>(services_);
  Install<slots::kReadDataMessage, &ReadDataMessage>(services_);
}

// Backslashes become slashes first, so the test for an absolute path has one separator to look
// for. "data\a.txt" becomes the stream folder plus "/data/a.txt"; "C:\a.txt" becomes "C:/a.txt"
// and gets no folder.
std::string StandInHost::ResolvePath(std::string name) const {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  // The size checks guard the indexing: an empty name counts as relative. A colon in second place
  // counts as absolute on any platform.
  const bool absolute =
      (!name.empty() && name[0] == '/') || (name.size() > 1 && name[1] == ':');
  return absolute ? name : streamFolder_ + "/" + name;
}

// Streams are keyed by the StreamFile's address, not by its file name, so a plug-in must pass the
// same struct it opened. The map owns the result, which lasts until that key is closed or opened
// again.
TextStream* StandInHost::OpenedStream(const StreamFile* file) {
  auto found = openStreams_.find(file);
  return found == openStreams_.end() ? nullptr : found->second.get();
}

int StandInHost::OpenStreamFile(StreamFile* file) {
  const std::string path = ResolvePath(std::string(
      file->fileName, strnlen(file->fileName, sizeof file->fileName)));
  std::string why;
  const std::optional<std::string> text =
      ReadUntrustedFile(path, kStreamFile, &why);
  if (!text) {
    ReportWarning(ReportKind::kPluginFile,
                  "OpenStream: cannot read " + path + ": " + why);
    return 0;
  }
  auto stream = std::make_unique<TextStream>(path, *text);
  // All faults are reported, each at its line, before the open is refused; nothing enters
  // openStreams_.
  if (!stream->Faults().empty()) {
    for (const TextStream::Fault& fault : stream->Faults()) {
      ReportError(ReportKind::kPluginFile, "OpenStream: " + fault.text,
                  {path, fault.line});
    }
    return 0;
  }
  // Later reads warn through this callback. It holds the host's this pointer, so the stream must
  // not outlive the host.
  stream->SetWarn([this](const SourcePlace& where, const std::string& t) {
    ReportWarning(ReportKind::kPluginFile, t, where);
  });
  // Opening again with the same StreamFile destroys the stream held before.
  openStreams_[file] = std::move(stream);
  return 1;
}

void StandInHost::CloseStreamFile(StreamFile* file) {
  // Erasing destroys the TextStream; a count of 0 means the key was not there, as on a second
  // close.
  if (openStreams_.erase(file) == 0) {
    ReportError(ReportKind::kServiceArgument,
                "CloseStream of a stream that is not open");
  }
}

void StandInHost::ReadStreamForObject(HostObject* object, StreamFile* file) {
  TextStream* stream = OpenedStream(file);
  if (!stream) {
    ReportError(ReportKind::kServiceArgument,
                "ReadObjectFromStream on a stream that is not open");
    return;
  }
  ReadObjectTags(object, *stream);
}

}  // namespace standin
