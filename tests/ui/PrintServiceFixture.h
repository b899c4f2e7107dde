#pragma once

#include "host/Config.h"
#include "host/HostCommands.h"
#include "printing/PrintingFixture.h"
#include "StateFixture.h"
#include "support/OpenerScript.h"
#include "ui/shell/AppServices.h"

#include <optional>

namespace tessaly::test {

// A real state, host commands and a print-service client, handed to a view model as its
// services. The stand-in print service runs with `printers`, or not at all (nullopt).
struct PrintServiceFixture {
    StateFixture state;
    OpenerScript opener;
    HostCommands commands {opener.program()};
    Config config;
    std::unique_ptr<sim::PrintSimServer> sim;
    std::unique_ptr<QzTrayClient> qz;
    AppServices services;

    explicit PrintServiceFixture(std::optional<QStringList> printers)
    {
        QString endpoint = closedEndpoint();
        if (printers) {
            sim::PrintSimOptions options;
            options.printers = *printers;
            sim = startSim(options);
            endpoint = sim->endpoint();
        }
        QzTrayClient::Options options = clientOptions({endpoint});
        options.retries = 0;
        qz = std::make_unique<QzTrayClient>(options);
        config.qzCertificateFile = TestCredentials::shared().certificateFile();
        services.store = &state.store;
        services.qzTray = qz.get();
        services.hostCommands = &commands;
        services.config = &config;
    }
};

} // namespace tessaly::test
