// What the tests of the payload, maths-function, compiler-control, vector
// and type nodes share beyond nodes_test_util.h: the expected content hash
// of a node without pin values, enumeration listings and a source node to
// wire from.
#pragma once

#include "nodes_test_util.h"

#include "hbo_class_definition.h"

namespace QwNodesTest
{
	// The hash of a node with Active set, stage and rate "Auto", no pin value
	// and no upstream node: the header words, then the class's share.
	inline std::string	ExpectedHash(std::initializer_list<u32> words, const std::string &bytes = std::string())
	{
		std::vector<u8>	all;
		AppendWords(all, { 1, 0 });
		AppendWords(all, words);
		all.insert(all.end(), bytes.begin(), bytes.end());
		return MD5Hex(all);
	}
	inline std::string	Hash(CParticleNode *node) { return HashHex(node->GetHash()); }

	// The value names of an enumeration field, in the order editors list them.
	inline std::vector<std::string>	EnumNames(const CBaseObject *object, const char *field)
	{
		std::vector<std::string>	v;
		const u32	index = object->FindFieldIndex(field);
		if (index == kInvalidIndex)
			return v;
		const auto	*list = static_cast<const TArray<HBO::SFieldEnumValue<s32>>*>(object->GetClassDefinition()->AllFields()[index]->Properties().m_EnumValues);
		if (list != nullptr)
			for (const auto &e : *list)
				v.push_back(std::string(e.m_Name) + "=" + std::to_string(e.m_Value));
		return v;
	}

	// A node with one output of each name given, in the graph.
	inline PParticleNode	Source(CScratchFile &file, CParticleNodeGraph *graph, u32 outputs = 1)
	{
		std::vector<std::pair<const char*, Nodegraph::EDataType>>	pins;
		static const char	*const kNames[] = { "o0", "o1", "o2", "o3", "o4", "o5" };
		for (u32 i = 0; i < outputs && i < 6; ++i)
			pins.push_back({ kNames[i], Nodegraph::DataType_Float });
		return file.NewNode(graph, {}, pins);
	}
}
