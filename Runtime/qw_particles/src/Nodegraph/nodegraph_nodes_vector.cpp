// The constructor and splitter nodes: one implementation over the side that
// carries the component pins (inputs for the constructor, outputs for the
// splitter).
#include "ps_nodegraph_nodes_vector.h"
#include "nodegraph_library.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	using namespace Nodegraph;

	namespace
	{
		// The index is the pin's position on its side, so the order must stay X, Y, Z, W. PinCount
		// never returns more than 4, which keeps the lookup within the table.
		const char *const	kComponentNames[] = { "X", "Y", "Z", "W" };

		// Dimension as it sizes pins: a stored 0 builds one pin, a value above 4
		// (from a file; the setter refuses it) four.
		u32		PinCount(u32 dimension) { return dimension < 1 ? 1 : dimension > 4 ? 4 : dimension; }

		// Adds or removes pins at the end until the side has as many as the dimension asks for.
		// Pins that stay are not touched, so they keep their connections. It counts all pins of
		// that side, which is why the Value pin has to sit on the other one.
		template<bool _Outputs>
		bool	RebuildComponentPins(CParticleNode &node, u32 dimension)
		{
			const u32	target = PinCount(dimension);
			const u32	n = _Outputs ? node.OutputPinCount() : node.InputPinCount();
			if (n > target)
			{
				// Last first; a pin listed twice takes both entries with it.
				for (u32 j = n; j-- > target; )
				{
					// Counted again on each pass, because one deletion can remove several entries
					// and leave j past the end.
					const u32	count = _Outputs ? node.OutputPinCount() : node.InputPinCount();
					if (j >= count)
						continue;
					CParticleNodePinAbstract	*pin = _Outputs ? static_cast<CParticleNodePinAbstract*>(node.OutputPin(j)) : node.InputPin(j);
					// Holds a reference so that the pin object outlives its removal from the node
					// while _DeletePinObject is still working on it.
					const PParticleNodePinAbstract	hold(pin);
					CParticleNode::_DeletePinObject(pin);
				}
				return true;
			}
			// Starts after the existing pins: from 2 to 4 it adds only Z and W. If an addition
			// fails, the pins added so far remain, and a later call carries on from there.
			for (u32 i = n; i < target; ++i)
			{
				const CStringView	name(kComponentNames[i]);
				const u32	index = _Outputs ? node.AddOutputPin(name, DataType_Auto, true) : node.AddInputPin(name, DataType_Auto, true);
				if (index == kInvalidIndex)
					return false;
			}
			return true;
		}

		// Refuses null and anything above 4. The values 0 and 1 pass although the list of choices
		// starts at 2D; PinCount turns either into a single pin.
		bool	AcceptDimension(const void *value) { return value != nullptr && *static_cast<const u32*>(value) <= 4; }

		CStringUnicode	VectorTitle(const wchar_t *prefix, u32 dimension)
		{
			static const wchar_t *const	kSuffixes[] = { L"Vector 2D", L"Vector 3D", L"Vector 4D" };
			CStringUnicode	title = FromWide(prefix);
			// The table starts at dimension 2, hence the offset. For other dimensions, such as 0
			// for the node in general, the title is the prefix alone.
			if (dimension >= 2 && dimension <= 4)
				title.AppendWide(reinterpret_cast<const u32*>(kSuffixes[dimension - 2]));
			return title;
		}

		template<typename C>
		HBO_PROTOTYPE_ACCESS HBO::CClassDefinition	*BuildVectorClass(C *p, const char *name, const char *dimensionHelp, const char *modeHelp)
		{
			HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>(name);
			if (def == nullptr)
				return nullptr;
			// Also used for Mode, so a change of mode runs the dimension callback. The pin count
			// already fits then, so nothing is added or removed and only the notification has an
			// effect.
			const HBO::SFieldProperties	rebuild = HBO::FieldProp_OnModified(&C::_OnDimensionModified);
			def->SetCategory("General")
				.AddField("Dimension", p->m_Dimension,
						  EnumFieldDesc<u32>(4u, { { "2D", 2u }, { "3D", 3u }, { "4D", 4u } }) | rebuild | HBO::FieldProp_OnAccept(&C::_AcceptDimension) |
						  HBO::FieldProp_Description(dimensionHelp))
				.AddField("Mode", p->m_Mode,
						  EnumFieldDesc<ECoordinateAccess>(CoordinateAccess_XYZ,
														   { { "XYZ", CoordinateAccess_XYZ }, { "SUF_RightHanded", CoordinateAccess_SUF_RightHanded },
															 { "SFU_RightHanded", CoordinateAccess_SFU_RightHanded }, { "SUF_LeftHanded", CoordinateAccess_SUF_LeftHanded },
															 { "SFU_LeftHanded", CoordinateAccess_SFU_LeftHanded } }) |
						  rebuild | FieldProp_State<C, &C::_ModeState>() | HBO::FieldProp_Description(modeHelp));
			return HBO::FinalizeClassDefinition(def, p);
		}

		// Creates the node with just its Value pin, on the side given by the flag, and leaves the
		// other side empty for the component pins that the setup step makes.
		template<typename C>
		TRefPtr<C>	CreateVectorNode(CParticleNodeGraph *graph, u32 dimension, bool valueIsOutput)
		{
			const SDefaultPin	value = { "Value", DataType_Auto };
			auto	setup = [dimension](C &node)
			{
				// Looked up on the first call and then kept. Each node class has its own copy,
				// because the lambda belongs to one instance of the template.
				static const u32	s_DimensionIndex = C::FindFieldIndex("Dimension");
				// Its callback makes the component pins; refused (above four), the
				// node keeps the default and its pins are made for that.
				if (!node.SetField(s_DimensionIndex, &dimension))
					node.RebuildPins();
			};
			return valueIsOutput ? CreateCoreNode<C>(graph, {}, { value }, setup) : CreateCoreNode<C>(graph, { value }, {}, setup);
		}
	}

	//----------------------------------------------------------------------------
	// Constructor

	HBO::CClassDefinition	*CParticleNodeConstructor::BuildClassDefinition(CParticleNodeConstructor *p)
	{
		return BuildVectorClass(p, "CParticleNodeConstructor", "Dimensions of the output vector.",
								"Semantic of the value to assemble: makes the effect independent of the axis system (S: Side, U: Up, F: Forward).");
	}
	HBO_DEFINE_CLASS(CParticleNodeConstructor)

	bool	CParticleNodeConstructor::RebuildPins() { return RebuildComponentPins<false>(*this, m_Dimension); }
	bool	CParticleNodeConstructor::_AcceptDimension(const void *value, bool) { return AcceptDimension(value); }

	// Notifies only once the pins match the new dimension. If a pin cannot be added, no
	// notification goes out and the failure is returned.
	bool	CParticleNodeConstructor::_OnDimensionModified()
	{
		const bool	ok = RebuildPins();
		if (ok)
			_NotifyModified();
		return ok;
	}

	void	CParticleNodeConstructor::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// Uses the dimension as stored, not the pin count derived from it: a stored 5 builds four
		// pins, as 4 does, yet hashes differently.
		HashWords(md5, { m_Dimension, u32(m_Mode) });
	}

	CStringUnicode	CParticleNodeConstructor::StaticTitle(u32 dimension) { return VectorTitle(L"Construct ", dimension); }
	CStringUnicode	CParticleNodeConstructor::StaticDocumentation()
	{
		return FromWide(L"Assembles a vector from its separate components.\n"
						L"For example, builds a 3D vector from `X`, `Y` and `Z` values coming from different nodes.\n"
						L"See also the `Splitter` node.");
	}
	CParticleNode::SKeywords	CParticleNodeConstructor::StaticKeywords() { return ConstantKeywords("constructor builder assembler vector"); }

	TRefPtr<CParticleNodeConstructor>	CParticleNodeConstructor::CreateInGraph(CParticleNodeGraph *graph, u32 dimension)
	{
		// The flag puts Value on the output side, which leaves the inputs to the components.
		return CreateVectorNode<CParticleNodeConstructor>(graph, dimension, true);
	}

	//----------------------------------------------------------------------------
	// Splitter

	HBO::CClassDefinition	*CParticleNodeSplitter::BuildClassDefinition(CParticleNodeSplitter *p)
	{
		return BuildVectorClass(p, "CParticleNodeSplitter", "Dimensions of the input vector.",
								"Semantic of the value to split: makes the effect independent of the axis system (S: Side, U: Up, F: Forward).");
	}
	HBO_DEFINE_CLASS(CParticleNodeSplitter)

	bool	CParticleNodeSplitter::RebuildPins() { return RebuildComponentPins<true>(*this, m_Dimension); }
	bool	CParticleNodeSplitter::_AcceptDimension(const void *value, bool) { return AcceptDimension(value); }

	// Same order as in the constructor: pins first, then the notification, and neither a
	// notification nor a success result when the rebuild fails.
	bool	CParticleNodeSplitter::_OnDimensionModified()
	{
		const bool	ok = RebuildPins();
		if (ok)
			_NotifyModified();
		return ok;
	}

	void	CParticleNodeSplitter::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// Mode is part of the hash because it changes the meaning of the components even though
		// the pins stay the same.
		HashWords(md5, { m_Dimension, u32(m_Mode) });
	}

	CStringUnicode	CParticleNodeSplitter::StaticTitle(u32 dimension) { return VectorTitle(L"Split ", dimension); }
	CStringUnicode	CParticleNodeSplitter::StaticDocumentation()
	{
		return FromWide(L"Explodes a vector into its separate components.\n"
						L"For example, splits a 3D vector into distinct `X`, `Y` and `Z` values.\n"
						L"See also the `Constructor` node.");
	}
	CParticleNode::SKeywords	CParticleNodeSplitter::StaticKeywords() { return ConstantKeywords("splitter extractor exploder vector"); }

	TRefPtr<CParticleNodeSplitter>	CParticleNodeSplitter::CreateInGraph(CParticleNodeGraph *graph, u32 dimension)
	{
		// The mirror image of the constructor: Value is the input, and the setup step fills the
		// output side.
		return CreateVectorNode<CParticleNodeSplitter>(graph, dimension, false);
	}
}
