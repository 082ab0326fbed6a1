// What the bake fuzz targets check of every input: a failed bake leaves no
// output and says why in its messages; a successful one leaves an output that
// the object-file layer loads back.
#pragma once

#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_message_stream.h"
#include "kr_stream.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace QwBakerFuzz
{
	using namespace Flarewisp;

	inline void	WriteInput(const std::string &path, const uint8_t *data, size_t size)
	{
		std::ofstream	file(path, std::ios::binary | std::ios::trunc);
		file.write(reinterpret_cast<const char*>(data), std::streamsize(size));
	}

	// The output loaded into `context` under `readPath`, or null after a
	// failed bake; aborts when the outcome breaks the rule above.
	inline PBaseObjectFile	CheckOutcome(bool baked, const CMessageStream &messages, const std::string &outputPath, HBO::CContext &context, const char *readPath)
	{
		std::ifstream		in(outputPath, std::ios::binary);
		std::ostringstream	bytes;
		bytes << in.rdbuf();
		if (!baked)
		{
			if (in.is_open() || messages.Count() == 0)
				abort();
			return nullptr;
		}
		const std::string	output = bytes.str();
		CConstMemoryStream	stream(output.data(), u32(output.size()));
		CMessageStream		readMessages;
		const PBaseObjectFile	file = context.LoadFile(stream, CString(readPath), true, &readMessages);
		if (file == nullptr)
			abort();
		return file;
	}
}
