#pragma once

// Every declaration of the Sonoloom host SDK.
#include <sonoloom/AudioBuffer.h>
#include <sonoloom/AudioBus.h>
#include <sonoloom/AudioBusFormat.h>
#include <sonoloom/AudioConversion.h>
#include <sonoloom/AudioNode.h>
#include <sonoloom/Export.h>
#include <sonoloom/Extension.h>
#include <sonoloom/ExtensionManager.h>
#include <sonoloom/Logger.h>
#include <sonoloom/Node.h>
#include <sonoloom/NodeFactory.h>
#include <sonoloom/NodeTypeInfo.h>
#include <sonoloom/Result.h>
#include <sonoloom/SLAny.h>
#include <sonoloom/SingleBusAudioProcessorNode.h>
#include <sonoloom/SonoloomObject.h>
