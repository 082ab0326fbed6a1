// The swizzle and permute nodes: class definitions, the swizzle pattern
// (display name and hash share) and documentation.
#include "ps_nodegraph_nodes_swizzle.h"
#include "nodegraph_library.h"
#include "nodegraph_hash_words.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;
		typedef CParticleNodeSwizzle	CSwizzle;

		// Shared by the four channel fields, which differ only in their default: X, Y, Z, W, so a
		// new node passes its input through unchanged.
		HBO::TFieldDesc<CSwizzle::ESwizzleMode>	ModeFieldDesc(CSwizzle::ESwizzleMode defaultValue)
		{
			return Nodegraph::EnumFieldDesc<CSwizzle::ESwizzleMode>(defaultValue, { { "X", CSwizzle::Mode_X }, { "Y", CSwizzle::Mode_Y }, { "Z", CSwizzle::Mode_Z },
																					 { "W", CSwizzle::Mode_W }, { "0", CSwizzle::Mode_0 }, { "1", CSwizzle::Mode_1 } });
		}
	}

	// X has no state callback because even a 1D output has that channel. The others pass their
	// channel number counted from one, so m_Modes[1] goes with _ChannelState<2>. Every field uses
	// the same callback, since each of them can change the pattern text.
	HBO::CClassDefinition	*CParticleNodeSwizzle::BuildClassDefinition(CParticleNodeSwizzle *p)
	{
		typedef CParticleNodeSwizzle	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeSwizzle");
		if (def == nullptr)
			return nullptr;
		const HBO::SFieldProperties	modified = HBO::FieldProp_OnModified(&C::_OnSwizzleModified);
		def->SetCategory("Swizzle")
			.AddField("Dimension", p->m_Dimension,
					  Nodegraph::EnumFieldDesc<u32>(4u, { { "1D", 1u }, { "2D", 2u }, { "3D", 3u }, { "4D", 4u } }) | modified |
					  HBO::FieldProp_Description("Dimension of the output vector."))
			.AddField("X", p->m_Modes[0], ModeFieldDesc(Mode_X) | modified)
			.AddField("Y", p->m_Modes[1], ModeFieldDesc(Mode_Y) | modified | Nodegraph::FieldProp_State<C, &C::_ChannelState<2>>())
			.AddField("Z", p->m_Modes[2], ModeFieldDesc(Mode_Z) | modified | Nodegraph::FieldProp_State<C, &C::_ChannelState<3>>())
			.AddField("W", p->m_Modes[3], ModeFieldDesc(Mode_W) | modified | Nodegraph::FieldProp_State<C, &C::_ChannelState<4>>());
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSwizzle)

	u32		CParticleNodeSwizzle::ClampedMode(u32 channel) const
	{
		const u32	mode = u32(m_Modes[channel]);
		return mode <= u32(Mode_1) ? mode : u32(Mode_1);
	}

	// Writes one character per output channel plus a terminator, so four channels fill the buffer
	// of five exactly. With dimension 3 and modes X, X, 0 the text is "xx0".
	void	CParticleNodeSwizzle::PatternText(char out[5]) const
	{
		// Indexed by mode, so the characters must stay in the order of the mode values. A new mode
		// needs a character here and a new upper limit in ClampedMode.
		static const char	kChars[] = "xyzw01";
		const u32	dimension = ClampedDimension();
		for (u32 i = 0; i < dimension; ++i)
			out[i] = kChars[ClampedMode(i)];
		out[dimension] = '\0';
	}

	void	CParticleNodeSwizzle::_RefreshDisplayName()
	{
		char	text[5];
		PatternText(text);
		// Clearing first drops any text held for other languages, which would otherwise still show
		// the old pattern.
		m_DisplayName.Clear();
		m_DisplayName.Set(CStringLocalized::kEnglish, CStringUnicode::FromAscii(text, ClampedDimension()));
	}

	// The name is rebuilt before the notification, so whoever reacts to it reads the new pattern.
	bool	CParticleNodeSwizzle::_OnSwizzleModified()
	{
		_RefreshDisplayName();
		_NotifyModified();
		return true;
	}

	// The display name is not one of the registered fields but follows from them, so it is worked
	// out again at link time. If the base class fails, the name stays untouched and the failure is
	// passed on.
	bool	CParticleNodeSwizzle::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		_RefreshDisplayName();
		return true;
	}

	// Hashes five words whatever the dimension. Channels beyond it count as 0, so editing an
	// unused mode does not change the hash. Dimension 2 with modes Y, X, W, 1 gives 2, 1, 0, 0, 0.
	void	CParticleNodeSwizzle::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		const u32	dimension = ClampedDimension();
		// The 0 for an unused channel is also the value of mode X. The leading dimension keeps
		// them apart: "x" gives 1, 0, 0, 0, 0 and "xx" gives 2, 0, 0, 0, 0.
		HashWords(md5, { dimension, ClampedMode(0), dimension >= 2 ? ClampedMode(1) : 0u, dimension >= 3 ? ClampedMode(2) : 0u, dimension >= 4 ? ClampedMode(3) : 0u });
	}

	// Dimension 0 stands for the node in general and gets a title without a size. Values above 4
	// get only the bare prefix.
	CStringUnicode	CParticleNodeSwizzle::StaticTitle(u32 dimension)
	{
		switch (dimension)
		{
		case 0:		return FromWide(L"Swizzle Vector");
		case 1:		return FromWide(L"Swizzle Vector 1D");
		case 2:		return FromWide(L"Swizzle Vector 2D");
		case 3:		return FromWide(L"Swizzle Vector 3D");
		case 4:		return FromWide(L"Swizzle Vector 4D");
		default:	return FromWide(L"Swizzle ");
		}
	}

	CStringUnicode	CParticleNodeSwizzle::StaticDocumentation()
	{
		return FromWide(L"Shuffles the channels of the input vector to build the output vector, like the swizzles of the `Script` node. "
						L"Output channels can also be set to `0` or `1`.\n"
						L"Shortcut: type a swizzle expression such as `.xxy0` or `.bgr1` in the node creation dialog.");
	}
	CParticleNode::SKeywords	CParticleNodeSwizzle::StaticKeywords() { return ConstantKeywords("swizzle shuffle permute vector"); }

	TRefPtr<CParticleNodeSwizzle>	CParticleNodeSwizzle::CreateInGraph(CParticleNodeGraph *graph, u32 dimension)
	{
		// A request without a dimension gets 4, the same as the field's default. The lambda copies
		// the value, so the address given to SetField is that of its own copy.
		const u32	value = dimension != 0 ? dimension : 4u;
		// The dimension is set through SetField rather than written to the member, so the property
		// system sees the change. The lambda hands the result of SetField back to CreateCoreNode.
		return CreateCoreNode<CParticleNodeSwizzle>(graph, { { "Value", DataType_Auto } }, { { "Value", DataType_Auto } },
													[value](CParticleNodeSwizzle &n) { return n.SetField(FindFieldIndex("Dimension"), &value); });
	}

	//----------------------------------------------------------------------------

	HBO::CClassDefinition	*CParticleNodePermute::BuildClassDefinition(CParticleNodePermute *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodePermute>("CParticleNodePermute");
		if (def == nullptr)
			return nullptr;
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodePermute)

	CStringUnicode	CParticleNodePermute::StaticTitle() { return FromWide(L"Permute"); }
	CStringUnicode	CParticleNodePermute::StaticDocumentation()
	{
		// By this rule a Value of (5, 6, 7) with Indices (2, 0) gives (7, 5), so the number of
		// indices sets the size of the output.
		return FromWide(L"Permutes the channels of `Value` using `Indices`: the output's `x` is `Value[Indices.x]`, its `y` is `Value[Indices.y]`, and so on.\n"
						L"Same as the `permute` function of the `Script` node. Out-of-bounds indices are clamped.");
	}
	CParticleNode::SKeywords	CParticleNodePermute::StaticKeywords() { return ConstantKeywords("permute shuffle swizzle vector"); }

	TRefPtr<CParticleNodePermute>	CParticleNodePermute::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The order of the inputs is Value, then Indices. Both start as Auto, so neither fixes a
		// vector size when the node is created.
		return CreateCoreNode<CParticleNodePermute>(graph, { { "Value", DataType_Auto }, { "Indices", DataType_Auto } }, { { "Value", DataType_Auto } });
	}
}
