// The producer's functions are called from several threads at once: port reads,
// rescans and hot-plug must neither race nor crash.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Producer.h"

using namespace lysim_test;

TEST(SimProducerThreads, ConcurrentReadsRescansAndHotPlug) {
  Producer& p = Producer::Instance();
  ASSERT_EQ(p.SimCtl_Reset(), GC_ERR_SUCCESS);
  ASSERT_EQ(p.GCInitLib(), GC_ERR_SUCCESS);
  TL_HANDLE tl = nullptr;
  ASSERT_EQ(p.TLOpen(&tl), GC_ERR_SUCCESS);
  ASSERT_EQ(p.TLUpdateInterfaceList(tl, nullptr, 100), GC_ERR_SUCCESS);
  IF_HANDLE gev = nullptr;
  ASSERT_EQ(p.TLOpenInterface(tl, kGev, &gev), GC_ERR_SUCCESS);
  ASSERT_EQ(p.IFUpdateDeviceList(gev, nullptr, 100), GC_ERR_SUCCESS);
  DEV_HANDLE dev = nullptr;
  ASSERT_EQ(p.IFOpenDevice(gev, kColour, DEVICE_ACCESS_CONTROL, &dev), GC_ERR_SUCCESS);
  PORT_HANDLE remote = nullptr;
  ASSERT_EQ(p.DevGetPort(dev, &remote), GC_ERR_SUCCESS);

  std::atomic<int> readFailures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        uint8_t bytes[4];
        size_t size = sizeof bytes;
        if (p.GCReadPort(remote, 0x0024, bytes, &size) != GC_ERR_SUCCESS) readFailures++;
        GC_ERROR code = 0;
        size_t textSize = 0;
        p.GCGetLastError(&code, nullptr, &textSize);
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 100; ++i) {
      SimDeviceConfig config{};
      const std::string serial = "HOT" + std::to_string(i);
      config.serialNumber = serial.c_str();
      p.SimCtl_AddDevice(kGev, &config, nullptr, 0);
      p.IFUpdateDeviceList(gev, nullptr, 0);
      p.SimCtl_RemoveDevice(serial.c_str());
      p.IFUpdateDeviceList(gev, nullptr, 0);
    }
  });
  for (auto& t : threads) t.join();
  EXPECT_EQ(readFailures.load(), 0);
  uint32_t n = 0;
  ASSERT_EQ(p.IFGetNumDevices(gev, &n), GC_ERR_SUCCESS);
  EXPECT_EQ(n, 2u);
  EXPECT_EQ(p.GCCloseLib(), GC_ERR_SUCCESS);
}
