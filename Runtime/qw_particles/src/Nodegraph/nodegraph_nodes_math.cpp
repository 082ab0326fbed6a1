// The constant node and the arithmetic and compare operator nodes.
#include "ps_nodegraph_nodes_math.h"
#include "nodegraph_library.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	using namespace Nodegraph;

	// Defines the constant node and the arithmetic and compare operator nodes, each with its
	// reflected fields, texts, hash share and creation. The constant keeps one float, one int and
	// one bool four-vector and exposes them through a table of views; Type and Semantic decide
	// which view is shown. The operator nodes store an operation number that indexes a static
	// table of titles, names and help, with fallbacks for numbers outside it. Arithmetic also has
	// an input count, which Build and the modification callback turn into pins.
	typedef CParticleNodeTemplateExport	CExport;

	//----------------------------------------------------------------------------
	// Constant

	namespace
	{
		// The numeric order matters: AddConstantViewField multiplies these values by four to
		// choose a component type.
		enum EConstantStorage : u8 { Storage_F, Storage_I, Storage_B };

		// Valid for 0 to 31; a negative value such as kAnySemantic would be an invalid shift, so
		// callers check the range first.
		constexpr u32	SemanticBit(s32 s) { return 1u << u32(s); }
		constexpr u32	k3D = SemanticBit(CExport::Semantic_3DCoordinate) | SemanticBit(CExport::Semantic_3DScale);
		// Marks a view that does not need a particular semantic; _ViewState then looks at the
		// excluded mask instead.
		constexpr s32	kAnySemantic = -1;

		// The value views: each shows the leading `m_Width` components of its
		// storage while Type is `m_Type` and the semantic passes (neither one of
		// the excluded ones nor, when one is required, another).
		struct SConstantView
		{
			const char			*m_Name;
			EConstantStorage	m_Storage;
			// From 1 to 4; the type choice in AddConstantViewField relies on that range.
			u8					m_Width;
			EDataType			m_Type;
			// A mask of SemanticBit values, read just for views whose m_Required is kAnySemantic.
			u32					m_Excluded;
			s32					m_Required;
			s32					m_SemanticCode;		// 0: none
		};
		// Plain and specialised rows complement each other, so one storage is not shown twice. For
		// Float3, the plain ValueF3 excludes both 3D semantics and Color, and ValueF3D, ValueF3S
		// and ValueF3C each require one of them. A new specialised row therefore needs its
		// semantic excluded from the plain row of the same type. The row index is also the
		// template argument of the view's state function.
		constexpr SConstantView	kConstantViews[] =
		{
			{ "ValueF1", Storage_F, 1, DataType_Float, 0, kAnySemantic, 0 },
			{ "ValueF2", Storage_F, 2, DataType_Float2, 0, kAnySemantic, 0 },
			{ "ValueF3", Storage_F, 3, DataType_Float3, k3D | SemanticBit(CExport::Semantic_Color), kAnySemantic, 0 },
			{ "ValueF4", Storage_F, 4, DataType_Float4, SemanticBit(CExport::Semantic_Color), kAnySemantic, 0 },
			{ "ValueI1", Storage_I, 1, DataType_Int, 0, kAnySemantic, 0 },
			{ "ValueI2", Storage_I, 2, DataType_Int2, 0, kAnySemantic, 0 },
			{ "ValueI3", Storage_I, 3, DataType_Int3, k3D, kAnySemantic, 0 },
			{ "ValueI4", Storage_I, 4, DataType_Int4, 0, kAnySemantic, 0 },
			{ "ValueB1", Storage_B, 1, DataType_Bool, 0, kAnySemantic, 0 },
			{ "ValueB2", Storage_B, 2, DataType_Bool2, 0, kAnySemantic, 0 },
			{ "ValueB3", Storage_B, 3, DataType_Bool3, 0, kAnySemantic, 0 },
			{ "ValueB4", Storage_B, 4, DataType_Bool4, 0, kAnySemantic, 0 },
			{ "ValueF3D", Storage_F, 3, DataType_Float3, 0, CExport::Semantic_3DCoordinate, 20 },
			{ "ValueF3S", Storage_F, 3, DataType_Float3, 0, CExport::Semantic_3DScale, 22 },
			{ "ValueF3C", Storage_F, 3, DataType_Float3, 0, CExport::Semantic_Color, 18 },
			{ "ValueF4C", Storage_F, 4, DataType_Float4, 0, CExport::Semantic_Color, 18 },
			{ "ValueI3D", Storage_I, 3, DataType_Int3, 0, CExport::Semantic_3DCoordinate, 20 },
			{ "ValueI3S", Storage_I, 3, DataType_Int3, 0, CExport::Semantic_3DScale, 22 },
			{ "ValueO", Storage_F, 3, DataType_Orientation, 0, kAnySemantic, 20 },
		};
		// Taken from the table, so _AddViews registers a new row without further edits.
		constexpr u32	kConstantViewCount = sizeof(kConstantViews) / sizeof(kConstantViews[0]);

		bool	Is3DSemantic(s32 s) { return s == CExport::Semantic_3DCoordinate || s == CExport::Semantic_3DScale; }

		// Binds a field to the start of a four-component storage seen as a T. Views of one storage
		// therefore alias: writing ValueF2 changes the first two components seen through ValueF4.
		// T must match the element type of the storage.
		template<typename T>
		HBO_PROTOTYPE_ACCESS void	AddConstantView(HBO::CClassDefinition *def, const char *name, void *storage, const HBO::SFieldProperties &props)
		{
			def->AddField(name, *static_cast<T*>(storage), HBO::TFieldDesc<T>(props));
		}

		// Called while the prototype is built (see HBO_PROTOTYPE_ACCESS).
		HBO_PROTOTYPE_ACCESS void	AddConstantViewField(HBO::CClassDefinition *def, CParticleNodeConstant *p, const SConstantView &v, const HBO::SFieldProperties &state)
		{
			// A view's edit sends the notification and nothing else; the shared storage means
			// there is no copy to bring up to date.
			HBO::SFieldProperties	props = state | FieldProp_Notify();
			if (v.m_SemanticCode != 0)
				props = props | HBO::FieldProp_Semantic(v.m_SemanticCode);
			// The compiler reads the four-component views: only they are saved.
			if (v.m_Width != 4)
				props = props | HBO::FieldProp_NoSave();
			// The address is untyped here because the views differ in type; the switch below
			// restores the right one.
			void	*storage = v.m_Storage == Storage_F ? static_cast<void*>(&p->m_ValueF) : v.m_Storage == Storage_I ? static_cast<void*>(&p->m_ValueI) : static_cast<void*>(&p->m_ValueB);
			// Storage and width fold into one number from 0 to 11. A three-float view gives 0 * 4
			// + 3 - 1 = 2, a two-int view 1 * 4 + 2 - 1 = 5, and the four-bool view gives 11,
			// which takes the default branch.
			switch (v.m_Storage * 4 + v.m_Width - 1)
			{
			case 0:		AddConstantView<float>(def, v.m_Name, storage, props); break;
			case 1:		AddConstantView<CFloat2>(def, v.m_Name, storage, props); break;
			case 2:		AddConstantView<CFloat3>(def, v.m_Name, storage, props); break;
			case 3:		AddConstantView<CFloat4>(def, v.m_Name, storage, props); break;
			case 4:		AddConstantView<s32>(def, v.m_Name, storage, props); break;
			case 5:		AddConstantView<CInt2>(def, v.m_Name, storage, props); break;
			case 6:		AddConstantView<CInt3>(def, v.m_Name, storage, props); break;
			case 7:		AddConstantView<CInt4>(def, v.m_Name, storage, props); break;
			case 8:		AddConstantView<bool>(def, v.m_Name, storage, props); break;
			case 9:		AddConstantView<CBool2>(def, v.m_Name, storage, props); break;
			case 10:	AddConstantView<CBool3>(def, v.m_Name, storage, props); break;
			default:	AddConstantView<CBool4>(def, v.m_Name, storage, props); break;
			}
		}
	}

	// Expands to one AddConstantViewField call per table row, in row order. The index has to be a
	// compile-time constant because the state function is a template on it, so a plain loop would
	// not do.
	template<u32... _Views>
	HBO_PROTOTYPE_ACCESS void	CParticleNodeConstant::_AddViews(HBO::CClassDefinition *def, CParticleNodeConstant *p, std::integer_sequence<u32, _Views...>)
	{
		(AddConstantViewField(def, p, kConstantViews[_Views], FieldProp_State<CParticleNodeConstant, &CParticleNodeConstant::_ViewStateOf<_Views>>()), ...);
	}

	HBO::CClassDefinition	*CParticleNodeConstant::BuildClassDefinition(CParticleNodeConstant *p)
	{
		typedef CParticleNodeConstant	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeConstant");
		if (def == nullptr)
			return nullptr;
		HBO::TFieldDesc<EDataType>	types = HBO::FieldProp_Default<EDataType>(DataType_Float);
		// The list holds the 13 value types that _OnTypeModified accepts, with names taken from
		// the shared type table; a type added to one place needs adding to the other.
		for (EDataType t : { DataType_Float, DataType_Float2, DataType_Float3, DataType_Float4, DataType_Int, DataType_Int2, DataType_Int3, DataType_Int4,
							 DataType_Bool, DataType_Bool2, DataType_Bool3, DataType_Bool4, DataType_Orientation })
			types = types | HBO::FieldProp_EnumValue<EDataType>(kDataTypeInfos[t].m_Name, t);
		def->SetCategory("General")
			.AddField("Type", p->m_Type, types | HBO::FieldProp_OnModified(&C::_OnTypeModified) | HBO::FieldProp_Description("Type of the constant."))
			.AddField("Semantic", p->m_Semantic,
					  EnumFieldDesc<EDataSemantic>(CExport::Semantic_None, { { "None", CExport::Semantic_None }, { "3D_Coordinate", CExport::Semantic_3DCoordinate },
																			 { "3D_Scale", CExport::Semantic_3DScale }, { "Color", CExport::Semantic_Color },
																			 { "Angle", CExport::Semantic_Angle } }) |
					  HBO::FieldProp_OnModified(&C::_OnSemanticModified) | FieldProp_State<C, &C::_SemanticState>() |
					  HBO::FieldProp_Description("Specifies the semantic of the constant."));
		// Placed between the two SetCategory calls, so the views are registered after Type and
		// Semantic and before the transform fields.
		_AddViews(def, p, std::make_integer_sequence<u32, kConstantViewCount>());
		def->SetCategory("Transforms")
			.AddField("TransformSpace", p->m_TransformSpace,
					  EnumFieldDesc<ETransformSpace>(CExport::TransformSpace_Auto, { { "Auto", CExport::TransformSpace_Auto }, { "World", CExport::TransformSpace_World },
																					 { "Local", CExport::TransformSpace_Local } }) |
					  FieldProp_Notify() | FieldProp_State<C, &C::_TransformSpaceState>() |
					  HBO::FieldProp_Description("Specifies whether this 3D coord should be treated explicitly as a local or worldspace coordinate."))
			.AddField("TransformMode", p->m_TransformMode,
					  EnumFieldDesc<ETransformMode>(CExport::TransformMode_Auto, { { "Auto", CExport::TransformMode_Auto }, { "Position", CExport::TransformMode_Position },
																				   { "Direction", CExport::TransformMode_Direction } }) |
					  FieldProp_Notify() | FieldProp_State<C, &C::_TransformModeState>() |
					  HBO::FieldProp_Description("Specifies whether this 3D coord should be treated as a position (full transforms) or direction (rotate-only)."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeConstant)

	bool	CParticleNodeConstant::_OnTypeModified()
	{
		// Only value types: auto, sampler data, spatial and event types are refused.
		if (m_Type <= DataType_Auto || m_Type > DataType_Orientation)
			return false;
		// Reaching this point means Type lies above DataType_Auto and no higher than
		// DataType_Orientation. That test relies on the enumerators of the value types being
		// contiguous.
		return _NotifyModified();
	}

	bool	CParticleNodeConstant::_OnSemanticModified()
	{
		// Visibility is not among the choices offered by the Semantic field, so meeting it here is
		// treated as a programming error rather than refused like a bad type.
		QW_RELEASE_ASSERT(Semantic() != DataSemantic_Visibility);
		return _NotifyModified();
	}

	bool	CParticleNodeConstant::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		// Repeats the check of _OnSemanticModified, for a value that reached the node without
		// going through that callback.
		QW_RELEASE_ASSERT(Semantic() != DataSemantic_Visibility);
		return true;
	}

	// An orientation counts as a 3D coordinate whatever semantic is stored, since its Semantic
	// field is hidden and may hold an old choice.
	s32		CParticleNodeConstant::EffectiveSemantic() const { return m_Type == DataType_Orientation ? s32(CExport::Semantic_3DCoordinate) : s32(m_Semantic); }
	// An orientation is likewise fixed to Direction, the rotate-only mode, and the stored mode is
	// ignored.
	s32		CParticleNodeConstant::EffectiveTransformMode() const { return m_Type == DataType_Orientation ? s32(CExport::TransformMode_Direction) : s32(m_TransformMode); }

	// The semantic is offered for the float types, Int3 and the auto type. The range test needs
	// Float to Float4 to be consecutive enumerators.
	u32		CParticleNodeConstant::_SemanticState() const
	{
		const bool	shown = m_Type == DataType_Auto || m_Type == DataType_Int3 || (m_Type >= DataType_Float && m_Type <= DataType_Float4);
		return shown ? FieldState_Shown : FieldState_Hidden;
	}

	// Decides whether one row of kConstantViews is shown; `view` must be below kConstantViewCount,
	// as it is used unchecked. It reads the stored semantic, not the effective one.
	u32		CParticleNodeConstant::_ViewState(u32 view) const
	{
		const SConstantView	&v = kConstantViews[view];
		const s32	s = m_Semantic;
		bool	shown = m_Type == v.m_Type;
		// A required semantic must match exactly; otherwise the mask decides. Float3 with Color
		// hides ValueF3, whose mask has that bit, and shows ValueF3C. A stored semantic outside 0
		// to 31 has no bit in the mask, and testing the range first avoids an invalid shift.
		if (v.m_Required != kAnySemantic)
			shown = shown && s == v.m_Required;
		else if (s >= 0 && s < 32)
			shown = shown && (v.m_Excluded & SemanticBit(s)) == 0;
		return shown ? FieldState_Shown : FieldState_Hidden;
	}

	// An orientation can still be given in world or local space, so it has this field without
	// needing a 3D semantic.
	u32		CParticleNodeConstant::_TransformSpaceState() const
	{
		const bool	shown = m_Type == DataType_Orientation || (m_Type == DataType_Float3 && Is3DSemantic(m_Semantic));
		return shown ? FieldState_Shown : FieldState_Hidden;
	}

	// Unlike the space, the mode is hidden for an orientation, because EffectiveTransformMode
	// fixes it to Direction.
	u32		CParticleNodeConstant::_TransformModeState() const
	{
		return m_Type == DataType_Float3 && Is3DSemantic(m_Semantic) ? FieldState_Shown : FieldState_Hidden;
	}

	void	CParticleNodeConstant::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		u32	f[4];
		// Copies the float bits rather than converting the values, so 0.5 and 0.25 do not collapse
		// to the same integer. It also means 0.0 and -0.0 hash differently.
		memcpy(f, &m_ValueF, sizeof(f));
		// All twelve components go in, including those the current type does not show, so a
		// leftover w value affects the hash of a Float constant. The word order is part of the
		// result; moving an entry changes the hash of existing nodes.
		HashWords(md5, { u32(m_Type), u32(m_Semantic), u32(m_TransformSpace), u32(m_TransformMode), f[0], f[1], f[2], f[3],
						 u32(m_ValueI.x()), u32(m_ValueI.y()), u32(m_ValueI.z()), u32(m_ValueI.w()),
						 u32(m_ValueB.x() ? 1 : 0), u32(m_ValueB.y() ? 1 : 0), u32(m_ValueB.z() ? 1 : 0), u32(m_ValueB.w() ? 1 : 0) });
	}

	CStringUnicode	CParticleNodeConstant::StaticTitle() { return FromWide(L"Constant"); }
	CStringUnicode	CParticleNodeConstant::StaticDocumentation()
	{
		return FromWide(L"Represents a static numeric constant in the graph, that can be wired into the input pins of other nodes.\n"
						L"This node is **seldom needed**: numeric constants can be typed directly in the property grid of the nodes that use them.");
	}

	CParticleNode::SKeywords	CParticleNodeConstant::StaticKeywords(u32 type)
	{
		static const char *const	kKeywords[] =
		{
			"bool1 b1 constant", "bool2 b2 constant", "bool3 b3 constant", "bool4 b4 constant",
			"int1 i1 constant", "int2 i2 constant", "int3 i3 constant", "int4 i4 constant",
			"float1 f1 constant", "float2 f2 constant", "float3 f3 constant", "float4 f4 constant",
			"float3 orientation quaternion constant",
		};
		// Types are numbered from 1 in table order, so 1 gives the bool1 entry, 9 float1 and 13
		// the orientation. Type 0 and anything above 13 fall back to the plain keyword, which also
		// keeps `type - 1` in bounds.
		return ConstantKeywords(type >= 1 && type <= 13 ? kKeywords[type - 1] : "constant");
	}

	TRefPtr<CParticleNodeConstant>	CParticleNodeConstant::CreateInGraph(CParticleNodeGraph *graph, u32 type)
	{
		// A constant has no inputs. The last argument is a setup step that writes Type through its
		// reflected field and returns whether that write succeeded.
		return CreateCoreNode<CParticleNodeConstant>(graph, {}, { { "Value", DataType_Auto } }, [type](CParticleNodeConstant &node)
		{
			// Looked up by name once and kept for later constants.
			static const u32	s_TypeIndex = FindFieldIndex("Type");
			const EDataType	value = EDataType(s32(type));
			return node.SetField(s_TypeIndex, &value);
		});
	}

	//----------------------------------------------------------------------------
	// Arithmetic

	namespace
	{
		struct SArithmeticOp
		{
			const wchar_t	*m_Title;
			const char		*m_Name;
			// Operator symbols and synonyms, placed before the name when the keywords are joined.
			const char		*m_KeywordPrefix;
			const wchar_t	*m_Documentation;
		};
		// The row index is the operation number, so rows follow the order of the Op_ enumerators.
		// The array size is fixed, so a forgotten last row would compile and leave null texts.
		const SArithmeticOp	kArithmeticOps[CParticleNodeArithmetic::Op__Count] =
		{
			{ L"Add", "add", "+ addition ", L"Adds the input values together: `Value + ValueB`" },
			{ L"Sub", "sub", "- subtraction minus ",
			  L"Subtracts the input values from one another: `Value - ValueB`.\nWith more than 2 inputs, all the other inputs are subtracted from the result." },
			{ L"Mul", "mul", "* multiplication multiply ", L"Multiplies the input values together: `Value * ValueB`" },
			{ L"Div", "div", "/ division divide ",
			  L"Divides the first input value by the second: `Value / ValueB`\nWith more than 2 inputs, the result is divided by each remaining input in turn." },
			{ L"Mod", "mod", "% modulus modulo remainder ",
			  L"Computes the modulus of the two inputs: `Value % ValueB`.\nOutputs the remainder of the division of `Value` by `ValueB`" },
			{ L"Bitwise_ShiftLeft", "bitwise_shift_left", "<< sll", L"Shifts the input integer `Value` by `ValueB` bits to the left.\nOnly works on integers." },
			{ L"Bitwise_ShiftRight", "bitwise_shift_right", ">> sar",
			  L"Shifts the input integer `Value` by `ValueB` bits to the right.\n"
			  L"This is a **signed** shift: it shifts in the sign bit, and keeps the sign of `Value`.\nOnly works on integers." },
			{ L"Bitwise_ShiftRightLogical", "bitwise_shift_right_logical", ">> slr",
			  L"Shifts the input integer `Value` by `ValueB` bits to the right.\n"
			  L"This is an **unsigned** shift: it shifts in zeroes, and does not keep the sign of `Value`.\nOnly works on integers." },
			{ L"Bitwise_And", "bitwise_and", "& ", L"performs a bitwise AND between all input values: `Value & ValueB`.\nOnly works on integers." },
			{ L"Bitwise_Or", "bitwise_or", "| ", L"performs a bitwise OR between all input values: `Value | ValueB`.\nOnly works on integers." },
			{ L"Bitwise_Xor", "bitwise_xor", "^ ", L"performs a bitwise XOR between all input values: `Value ^ ValueB`.\nOnly works on integers." },
		};
		// Operation is read from files: anything outside the table has no row.
		const SArithmeticOp	*ArithmeticOp(u32 op) { return op < CParticleNodeArithmetic::Op__Count ? &kArithmeticOps[op] : nullptr; }

		// The stored input count is kept as it is; this is applied on reading, in
		// EffectiveInputCount.
		u32		ClampInputCount(u32 count)
		{
			return count < CParticleNodeArithmetic::kMinInputCount ? CParticleNodeArithmetic::kMinInputCount :
				   count > CParticleNodeArithmetic::kMaxInputCount ? CParticleNodeArithmetic::kMaxInputCount : count;
		}

		// Shared by the arithmetic and compare nodes. Each instantiation has its own static index,
		// so the two classes do not mix up their fields.
		template<typename C>
		bool	SetOperation(C &node, u32 operation)
		{
			static const u32	s_OperationIndex = C::FindFieldIndex("Operation");
			return node.SetField(s_OperationIndex, &operation);
		}
	}

	HBO::CClassDefinition	*CParticleNodeArithmetic::BuildClassDefinition(CParticleNodeArithmetic *p)
	{
		typedef CParticleNodeArithmetic	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeArithmetic");
		if (def == nullptr)
			return nullptr;
		HBO::TFieldDesc<u32>	ops = HBO::FieldProp_Default<u32>(u32(Op_Add));
		// Field value names, in the same order as kArithmeticOps. They differ from the titles
		// there: operation 5 is "ShiftLeft" here and "Bitwise_ShiftLeft" in the table.
		static const char *const	kNames[Op__Count] = { "Add", "Sub", "Mul", "Div", "Mod", "ShiftLeft", "ShiftRight", "ShiftRightLogical", "And", "Or", "Xor" };
		for (u32 i = 0; i < Op__Count; ++i)
			ops = ops | HBO::FieldProp_EnumValue<u32>(kNames[i], i);
		// Both fields use this callback, since the operation as well as the count can change how
		// many inputs are needed.
		const HBO::SFieldProperties	changed = HBO::FieldProp_OnModified(&C::_OnArithmeticModified);
		def->SetCategory("General")
			.AddField("Operation", p->m_Operation, ops | changed | HBO::FieldProp_Description("Arithmetic operation to perform."))
			.AddField("InputCount", p->m_InputCount, HBO::FieldProp_Default<u32>(kMinInputCount) | HBO::FieldProp_MinMax<u32>(kMinInputCount, kMaxInputCount) |
					  changed | FieldProp_State<C, &C::_InputCountState>() | HBO::FieldProp_Description("Specifies how many inputs the node has."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeArithmetic)

	bool	CParticleNodeArithmetic::IsMultiInput(u32 operation)
	{
		// True for Add, Sub, Mul, Div and for And, Or, Xor. Mod and the shifts, which lie between
		// the two groups, take two operands. A new operation has to be placed in the enumeration
		// with these ranges in mind.
		return operation <= Op_Div || (operation >= Op_And && operation <= Op_Xor);
	}

	// Gives the number of operands to use. With `clamp` it is also held to the pins that exist,
	// for callers about to read them.
	u32		CParticleNodeArithmetic::EffectiveInputCount(bool clamp) const
	{
		// Operations outside the multi-input groups ignore the stored count: Mod with m_InputCount
		// at 5 still gives 2, and 1 if `clamp` is set and just one pin exists.
		const u32	count = IsMultiInput() ? ClampInputCount(m_InputCount) : 2;
		return clamp && count > InputPinCount() ? InputPinCount() : count;
	}

	void	CParticleNodeArithmetic::_ResizeInputs()
	{
		// Sub and Div keep their first operand; the others do not care about order.
		const u32	fixed = IsMultiInput() && m_Operation != Op_Sub && m_Operation != Op_Div ? 0 : 1;
		// Passes false because clamping to the present pin count would stop the node from ever
		// gaining pins. `fixed` is 0 for Add, Mul, And, Or and Xor, and 1 for the rest, Mod and
		// the shifts included.
		ResizeInputPins(*this, EffectiveInputCount(false), fixed);
	}

	bool	CParticleNodeArithmetic::_OnArithmeticModified()
	{
		if (m_Built && InputPinCount() != m_InputCount)
			_ResizeInputs();
		return _NotifyModified();
	}

	bool	CParticleNodeArithmetic::Build()
	{
		// The operand pins are brought to their number first, so that the base class builds the
		// complete node.
		_ResizeInputs();
		return CParticleNode::Build();
	}

	void	CParticleNodeArithmetic::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWords(md5, { m_Operation });
	}

	const char		*CParticleNodeArithmetic::OperationName(u32 operation) { const SArithmeticOp *op = ArithmeticOp(operation); return op != nullptr ? op->m_Name : nullptr; }
	// An unknown operation still gets a readable title instead of a null one, so the node can be
	// displayed.
	CStringUnicode	CParticleNodeArithmetic::StaticTitle(u32 operation) { const SArithmeticOp *op = ArithmeticOp(operation); return FromWide(op != nullptr ? op->m_Title : L"UnknownOp"); }
	CStringUnicode	CParticleNodeArithmetic::StaticDocumentation(u32 operation)
	{
		const SArithmeticOp	*op = ArithmeticOp(operation);
		return FromWide(op != nullptr ? op->m_Documentation : L"Unknown Op");
	}
	CParticleNode::SKeywords	CParticleNodeArithmetic::StaticKeywords(u32 operation)
	{
		const SArithmeticOp	*op = ArithmeticOp(operation);
		// For an operation outside the table both the prefix and the name are null, and the fixed
		// suffix is the one part left.
		return JoinedKeywords(op != nullptr ? op->m_KeywordPrefix : nullptr, OperationName(operation), " math arithmetic builtin");
	}

	TRefPtr<CParticleNodeArithmetic>	CParticleNodeArithmetic::CreateInGraph(CParticleNodeGraph *graph, u32 operation)
	{
		// Starts with the two operands that all operations need; more are added by _ResizeInputs
		// when the count asks for them. The setup step stores the operation through the reflected
		// field.
		return CreateCoreNode<CParticleNodeArithmetic>(graph, { { "Value", DataType_Auto }, { "ValueB", DataType_Auto } }, { { "Value", DataType_Auto } },
													   [operation](CParticleNodeArithmetic &node) { return SetOperation(node, operation); });
	}

	//----------------------------------------------------------------------------
	// Compare

	namespace
	{
		struct SCompareOp
		{
			const wchar_t	*m_Title;
			const char		*m_Name;
			const char		*m_KeywordPrefix;
			const wchar_t	*m_Documentation;
		};
		// Indexed by the operation number. These numbers are not those of the introspection node's
		// MathOp list, nor offset by a constant: Equal is 0 here and 17 there, Lower is 2 here and
		// 13 there.
		const SCompareOp	kCompareOps[CParticleNodeCompare::Op__Count] =
		{
			{ L"Equal", "cmp_equal", "== ", L"Returns `true` if `Value` is **equal to** `ValueB`, otherwise returns `false`" },
			{ L"NotEqual", "cmp_not_equal", "!= ", L"Returns `true` if `Value` is **not equal to** `ValueB`, otherwise returns `false`" },
			{ L"Lower", "cmp_lower", "< ", L"Returns `true` if `Value` is **lower than** `ValueB`, otherwise returns `false`" },
			{ L"LowerOrEqual", "cmp_lower_or_equal", "<= ", L"Returns `true` if `Value` is **lower than or equal to** `ValueB`, otherwise returns `false`" },
			{ L"Greater", "cmp_greater", "> ", L"Returns `true` if `Value` is **greater than** `ValueB`, otherwise returns `false`" },
			{ L"GreaterOrEqual", "cmp_greater_or_equal", ">= ", L"Returns `true` if `Value` is **greater than or equal to** `ValueB`, otherwise returns `false`" },
		};
		// The bound check that the title, name, documentation and keyword functions below rely on:
		// a number outside the table gives null, and each of them handles that.
		const SCompareOp	*CompareOp(u32 op) { return op < CParticleNodeCompare::Op__Count ? &kCompareOps[op] : nullptr; }
	}

	HBO::CClassDefinition	*CParticleNodeCompare::BuildClassDefinition(CParticleNodeCompare *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CParticleNodeCompare>("CParticleNodeCompare");
		if (def == nullptr)
			return nullptr;
		HBO::TFieldDesc<u32>	ops = HBO::FieldProp_Default<u32>(u32(Op_Equal));
		// Must stay in the order of kCompareOps, since the loop below uses the position as the
		// stored value.
		static const char *const	kNames[Op__Count] = { "Equal", "NotEqual", "Lower", "LowerOrEqual", "Greater", "GreaterOrEqual" };
		for (u32 i = 0; i < Op__Count; ++i)
			ops = ops | HBO::FieldProp_EnumValue<u32>(kNames[i], i);
		// The pins do not depend on the operation, so a plain notification is enough here, where
		// the arithmetic node needs a callback to resize.
		def->SetCategory("General")
			.AddField("Operation", p->m_Operation, ops | FieldProp_Notify() | HBO::FieldProp_Description("Compare operation to perform."));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeCompare)

	void	CParticleNodeCompare::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		// Adds the raw operation number, so two compare nodes that differ just in their operation
		// get different hash input.
		HashWords(md5, { m_Operation });
	}

	const char		*CParticleNodeCompare::OperationName(u32 operation) { const SCompareOp *op = CompareOp(operation); return op != nullptr ? op->m_Name : nullptr; }
	CStringUnicode	CParticleNodeCompare::StaticTitle(u32 operation) { const SCompareOp *op = CompareOp(operation); return FromWide(op != nullptr ? op->m_Title : L"UnknownCmpOp"); }
	CStringUnicode	CParticleNodeCompare::StaticDocumentation(u32 operation)
	{
		const SCompareOp	*op = CompareOp(operation);
		return FromWide(op != nullptr ? op->m_Documentation : L"UnknownCmpOp");
	}
	CParticleNode::SKeywords	CParticleNodeCompare::StaticKeywords(u32 operation)
	{
		const SCompareOp	*op = CompareOp(operation);
		return JoinedKeywords(op != nullptr ? op->m_KeywordPrefix : nullptr, OperationName(operation), " math compare builtin");
	}

	TRefPtr<CParticleNodeCompare>	CParticleNodeCompare::CreateInGraph(CParticleNodeGraph *graph, u32 operation)
	{
		// Two operands and one output named Result, with the output type left on auto.
		// SetOperation runs as the setup step, as for the arithmetic node.
		return CreateCoreNode<CParticleNodeCompare>(graph, { { "Value", DataType_Auto }, { "ValueB", DataType_Auto } }, { { "Result", DataType_Auto } },
													 [operation](CParticleNodeCompare &node) { return SetOperation(node, operation); });
	}
}
