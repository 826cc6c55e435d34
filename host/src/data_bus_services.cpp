// The data bus as the plug-ins reach it: SendDataMessage.
#include "host_internals.h"

namespace standin {

namespace {

int SendDataMessage(DataMessage* message) {
  Internals().Record(slots::kSendDataMessage, "SendDataMessage",
                     static_cast<const DataMessage*>(message));
  // The calling plug-in's name stays put for the host's life.
  return Host().Bus().DeliverFrom(*message, Internals().CallingPlugin());
}

}  // namespace

void StandInHost::InstallDataBusServices() {
  Install<slots::kSendDataMessage, &SendDataMessage>(services_);
}

}  // namespace standin
