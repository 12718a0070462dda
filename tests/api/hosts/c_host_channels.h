/* The channel scenario of the C host: channels of both families on the voice
 * lingware in a directory (written by lingware_writer), their samples,
 * markers, phone boundaries and visemes, and an abort from a second thread. */
#ifndef MIRT_C_HOST_CHANNELS_H
#define MIRT_C_HOST_CHANNELS_H

/* Runs the scenario on the voice lingware in voiceDir (ending in '/'), writing
 * its item files, sound files and device configuration there; failed checks
 * are counted in failures. */
void ChannelScenario(const char* voiceDir);

#endif
