// Helpers of the particles tests: the libraries a node graph needs, started
// for one test, a scratch object file to create objects in, and the small
// graph builders the tests share.
#pragma once

#include "ps_nodegraph.h"
#include "ps_effect.h"

#include "hbo_context.h"
#include "hbo_file.h"

#include <string>
#include <vector>

namespace QwParticlesTest
{
	using namespace Flarewisp;

	// A scratch file of the default context, unloaded at the end.
	class CScratchFile
	{
	public:
		explicit CScratchFile(const char *path = "tests/scratch.qwfx");
		~CScratchFile();
		CBaseObjectFile	*Get() const { return m_File.Get(); }

		template<typename X>
		TRefPtr<X>	New() { return HBO::CContext::NewObject<X>(m_File.Get()); }

		// A node appended to `graph`, with the named pins.
		PParticleNode	NewNode(CParticleNodeGraph *graph, const std::vector<std::pair<const char*, Nodegraph::EDataType>> &inputs,
							const std::vector<std::pair<const char*, Nodegraph::EDataType>> &outputs);

	private:
		PBaseObjectFile	m_File;
	};

	// Wires output `out` of `from` to input `in` of `to`.
	bool	Connect(CParticleNode *from, u32 out, CParticleNode *to, u32 in);

	std::string	HashHex(const u8 *hash);
	// MD5 of the bytes, as hex.
	std::string	MD5Hex(const std::vector<u8> &bytes);
	void		AppendWords(std::vector<u8> &bytes, std::initializer_list<u32> words);
	void		AppendBytes(std::vector<u8> &bytes, const void *data, size_t size);

	// Gives the effect the compile configuration of build mode 2 with the
	// connection-map optimiser off, so that layers which render nothing
	// stay in the map; false when the configuration cannot be kept.
	bool	CompileWithoutMapOptimizer(CParticleEffect *effect);

	// Writes the file (text or binary) and loads the bytes back under
	// `path` in the default context; the loaded file, or null.
	std::vector<u8>	WriteFile(CBaseObjectFile *file, bool binary);
	PBaseObjectFile	LoadFile(const std::vector<u8> &bytes, const char *path);
}
