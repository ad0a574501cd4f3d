/* MorvaneUsb: the carving machine's USB port.
 *
 * The machine has two bulk pipes: PIPE00 carries bytes from the computer to
 * the machine, PIPE01 from the machine to the computer. The library keeps one
 * port per process; every function returns 1 for success and 0 for failure.
 * The functions are not thread-safe: call them from one thread at a time.
 * C++ programs learn more through morvane_link.hpp: why an open failed, and
 * whether the machine of the open port is still there. A failed open, a lost
 * machine and a ready wait that gave up are logged on standard error.
 *
 * Environment (read by OpenUSBDevice):
 *   MORVANE_USB_ID=vvvv:pppp    USB vendor and product id of the machine (hex)
 *   MORVANE_USB_DEVICE=DIR      use the directory DIR, whose PIPE00 and PIPE01
 *                               are FIFOs (machine simulator), instead of USB
 *   MORVANE_USB_TIMEOUT_MS=N    bound of every single read, write or open wait
 *                               (default 1000); SendCutterSetting waits at most
 *                               ten times as long for the ready byte
 */
#ifndef MORVANE_USB_H
#define MORVANE_USB_H

#include <stdint.h>

#if defined(__GNUC__)
#define MORVANE_USB_API __attribute__((visibility("default")))
#else
#define MORVANE_USB_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Finds the machine and opens both pipes. 1 when both are open. An open port
 * is closed first. A pipe that opened stays open (half open) until
 * CloseUSBDevice even when the result is 0. The argument is not used. */
MORVANE_USB_API int32_t OpenUSBDevice(int32_t unused);

/* Closes whatever is open. Always 1. The argument is not used. */
MORVANE_USB_API int32_t CloseUSBDevice(int32_t unused);

/* Waits for the machine's ready byte 'E', then writes exactly 20 bytes of
 * block. 0 when the port is not open, the block is null, the machine does not
 * get ready in time, or the write fails. The second argument is not used. */
MORVANE_USB_API int32_t SendCutterSetting(const uint8_t* block, int32_t unused);

/* Writes count bytes to PIPE00. 1 when the write succeeded. */
MORVANE_USB_API int32_t WriteData(const uint8_t* data, int32_t count);

/* Reads exactly count bytes from PIPE01, gathering them over at most five
 * reads. 1 when all arrived; 0 otherwise (bytes received so far stay in the
 * buffer). A count of 0 or less and a null buffer give 0. */
MORVANE_USB_API int32_t ReadData(uint8_t* buffer, int32_t count);

#ifdef __cplusplus
}
#endif

#endif
