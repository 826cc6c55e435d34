// The data bus as the plug-ins reach it: SendDataMessage.
#include "host_internals.h"

namespace standin {

namespace {

int SendDataMessage(DataMessage* message) {
  StandInHost& host = Host();
  HostInternals internals(host);
  internals.Record(slots::kSendDataMessage, "SendDataMessage",
                   static_cast<const DataMessage*>(message));
  // The calling plug-in's name stays put for the host's life.
  return host.Bus().DeliverFrom(*message, internals.CallingPlugin());
}

}  // namespace

void StandInHost::InstallDataBusServices() {
  Install<slots::kSendDataMessage, &SendDataMessage>(services_);
}

}  // namespace standin
