/*
 * Builds small particle graphs and effects for the tests and moves them to bytes and back. Scratch
 * objects live in a file of the default context; WriteFile serializes such a file, and LoadFile
 * reads bytes back through the same context. The hash and append helpers make byte sequences that
 * a test can compare or build by hand.
 */
#include "ps_test_support.h"
#include "ps_particles.h"

#include "hbo_context.h"
#include "hbo_internals.h"
#include "hbo_module.h"
#include "hbo_serializer.h"
#include "kr_message_stream.h"
#include "kr_stream.h"

#include <stdio.h>

namespace QwParticlesTest
{
	CScratchFile::CScratchFile(const char *path)
	{
		m_File = HBO::DefaultContext()->FindOrCreateFile(CString(path));
	}

	CScratchFile::~CScratchFile()
	{
		if (m_File != nullptr)
			m_File->Unload();
	}

	PParticleNode	CScratchFile::NewNode(CParticleNodeGraph *graph, const std::vector<std::pair<const char*, Nodegraph::EDataType>> &inputs,
									  const std::vector<std::pair<const char*, Nodegraph::EDataType>> &outputs)
	{
		PParticleNode	node = New<CParticleNode>();
		if (node == nullptr)
			return node;
		for (const auto &pin : inputs)
			node->AddInputPin(pin.first, pin.second, true);
		for (const auto &pin : outputs)
			node->AddOutputPin(pin.first, pin.second, true);
		// With a null graph the node belongs to the scratch file only, so a test can use it
		// unattached.
		if (graph != nullptr)
			graph->AddNode(node.Get());
		return node;
	}

	bool	Connect(CParticleNode *from, u32 out, CParticleNode *to, u32 in)
	{
		CParticleNodePinOut	*o = from->OutputPin(out);
		CParticleNodePinIn	*i = to->InputPin(in);
		return o != nullptr && i != nullptr && i->LinkTo(o);
	}

	std::string	HashHex(const u8 *hash)
	{
		// Holds 32 digits and a terminator: each snprintf also writes a zero, which the next pass
		// overwrites, the last one landing on text[32].
		char	text[33];
		for (u32 i = 0; i < 16; ++i)
			snprintf(text + 2 * i, 3, "%02x", hash[i]);
		return std::string(text, 32);
	}

	std::string	MD5Hex(const std::vector<u8> &bytes)
	{
		SDigest128	d;
		CMD5::Compute(d, bytes.data(), u32(bytes.size()));
		return HashHex(d.m_Bytes);
	}

	void	AppendWords(std::vector<u8> &bytes, std::initializer_list<u32> words)
	{
		// Least significant byte first, whatever the host: 0x01020304 appends 04 03 02 01.
		for (u32 w : words)
			for (u32 k = 0; k < 4; ++k)
				bytes.push_back(u8(w >> (8 * k)));
	}

	void	AppendBytes(std::vector<u8> &bytes, const void *data, size_t size)
	{
		const u8	*p = static_cast<const u8*>(data);
		bytes.insert(bytes.end(), p, p + size);
	}

	std::vector<u8>	WriteFile(CBaseObjectFile *file, bool binary)
	{
		// The encoding travels as a flag on the file, so it stays changed after the call.
		file->SetLoadedFromBinary(binary);
		CDynamicMemoryStream	out;
		CMessageStream			messages;
		HBO::CSerializerQWBO	serializer;
		if (!serializer.WriteFile(out, file, messages, false))
			return std::vector<u8>();
		return std::vector<u8>(out.Data(), out.Data() + out.Tell());
	}

	bool	CompileWithoutMapOptimizer(CParticleEffect *effect)
	{
		SEffectBuildOptions	options;
		options.SetMode(2);
		options.m_GeoDlr = false;
		options.m_GeoPlr = false;
		options.m_GeoPasses = 0;
		SEffectCompilerConfig	config;
		// The config points at a local, which is valid only until this function returns.
		config.m_BuildOptions = &options;
		return effect != nullptr && effect->SetCompilerConfig(config);
	}

	PBaseObjectFile	LoadFile(const std::vector<u8> &bytes, const char *path)
	{
		CMessageStream		messages;
		CConstMemoryStream	stream(bytes.data(), u32(bytes.size()));
		return HBO::DefaultContext()->LoadFile(stream, CString(path), true, &messages);
	}
}
