// Writing an object file to bytes and loading bytes as one, as the compile
// caches are saved and read.
#pragma once

#include "hbo_context.h"
#include "hbo_file.h"
#include "hbo_serializer.h"
#include "hbo_module.h"
#include "kr_message_stream.h"
#include "kr_stream.h"

#include <string>
#include <vector>

namespace QwCompilerTest
{
	typedef std::vector<Flarewisp::u8>	Bytes;

	// Returns an empty vector when the write fails, so callers test for empty before loading.
	inline Bytes	WriteFileBytes(const Flarewisp::CBaseObjectFile *file, bool binary)
	{
		using namespace Flarewisp;
		// The encoding is chosen through this flag on the file itself, hence the cast; it stays
		// set after the call.
		const_cast<CBaseObjectFile*>(file)->SetLoadedFromBinary(binary);
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO	serializer;
		if (!serializer.WriteFile(out, file, messages, false))
			return Bytes();
		return Bytes(out.Data(), out.Data() + out.Tell());
	}

	// Load messages are dropped with the local stream; a null result is what tells the caller of a
	// failure.
	inline Flarewisp::PBaseObjectFile	LoadFileBytes(const Bytes &bytes, const char *path)
	{
		using namespace Flarewisp;
		CMessageStream		messages;
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		return HBO::DefaultContext()->LoadFile(stream, CString(path), true, &messages);
	}
}
