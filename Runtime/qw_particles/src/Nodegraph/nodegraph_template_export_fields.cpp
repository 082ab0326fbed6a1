// The template export's class definition: its main fields, the value views
// over the seven storages, and the field-state rules that say which of them
// apply to an export's direction, kind, type and semantic.
//
// The views are declared from one table so that each keeps its storage,
// width, semantic code and state rule side by side.
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_fields.h"

#include "hbo_class_definition.h"

#include <utility>

namespace Flarewisp
{
	// Declares the export node's fields to the object system and decides, for each one, whether it
	// is shown, disabled or hidden. The table kViews drives both halves: _AddView turns a row into
	// a field that aliases the start of a shared storage, and _ViewState reads the same row to
	// work out its state. The other fields are declared by hand in BuildClassDefinition, each
	// conditional one with its own state method. FieldState answers the same question from a field
	// index by mapping the field's name back to these methods, so names must agree between the
	// declarations and the lookup tables.
	typedef CParticleNodeTemplateExport	CExport;

	namespace
	{
		using namespace Nodegraph;

		// The type's number is its bit position, the same layout EffectiveTypeMask uses, so the
		// results can be compared directly. It holds only for numbers below 32.
		constexpr u32	Bit(EDataType type) { return 1u << u32(type); }
		constexpr u32	kFloatBits = Bit(DataType_Float) | Bit(DataType_Float2) | Bit(DataType_Float3) | Bit(DataType_Float4);
		constexpr u32	kIntBits = Bit(DataType_Int) | Bit(DataType_Int2) | Bit(DataType_Int3) | Bit(DataType_Int4);
		constexpr u32	kBoolBits = Bit(DataType_Bool) | Bit(DataType_Bool2) | Bit(DataType_Bool3) | Bit(DataType_Bool4);

		constexpr u32	SemanticBit(CExport::EDataSemantic s) { return 1u << u32(s); }
		constexpr u32	k3D = SemanticBit(CExport::Semantic_3DCoordinate) | SemanticBit(CExport::Semantic_3DScale);
		// Used by DefaultValueF3 alone, because only the defaults have separate colour views. The
		// minimum and maximum Float3 views exclude just the 3D semantics and so remain available
		// for a colour.
		constexpr u32	k3DOrColor = k3D | SemanticBit(CExport::Semantic_Color);
		constexpr u32	kColor = SemanticBit(CExport::Semantic_Color);
		// Kept apart from the semantic masks: m_Required holds one semantic number or this marker,
		// while m_Excluded holds a set of bits.
		constexpr s32	kAnySemantic = -1;

		// Names the member a view looks into; EViewValue below names how many leading components
		// it covers and their scalar type. The two are chosen separately in each row, so a row
		// must pair a float storage with a float value, and likewise for int and bool.
		enum EViewStorage : u8 { Store_DefF, Store_MinF, Store_MaxF, Store_DefI, Store_MinI, Store_MaxI, Store_DefB };
		enum EViewValue : u8 { Value_F1, Value_F2, Value_F3, Value_F4, Value_I1, Value_I2, Value_I3, Value_I4, Value_B1, Value_B2, Value_B3, Value_B4 };
		// Selects the test _ViewState applies after the semantic has been checked. The first three
		// serve one exact type, the Multi ones serve an auto export that accepts several types.
		enum EViewRule : u8
		{
			Rule_Default,		// D(t)
			Rule_Min,			// N(t)
			Rule_Max,			// X(t)
			Rule_Multi,			// V(f)
			Rule_MultiMin,		// VN(f)
			Rule_MultiMax,		// VX(f)
			Rule_IntOnly,		// editable default and ExportedType "int" exactly
		};

		// One row describes one field. If m_Required names a semantic, that alone decides the
		// semantic test and m_Excluded is not read; otherwise the bits in m_Excluded hide the
		// view.
		struct SViewDecl
		{
			const char	*m_Name;
			EViewStorage	m_Storage;
			EViewValue		m_Value;
			EViewRule		m_Rule;
			EDataType		m_Type;			// t, or the family's scalar type for the multi-type rules
			u32				m_Excluded;		// semantics that hide the view
			s32				m_Required;		// the semantic the view needs, kAnySemantic for none
			s32				m_SemanticCode;	// 0: none
			bool			m_Saved;
		};

		// A row's position is its view number, used as the template argument of _AddView and as
		// the argument of _ViewState. Several rows share a storage: DefaultValueF2 edits the first
		// two components of the same member that DefaultValueF4 covers whole. Exactly one row per
		// storage is saved, the four-wide one, so a value is not written several times under
		// different names. A new storage needs a saved row of its own.
		constexpr SViewDecl	kViews[] =
		{
			{ "DefaultValueF1",  Store_DefF, Value_F1, Rule_Default, DataType_Float,  0, kAnySemantic, 0, false },
			{ "DefaultValueF2",  Store_DefF, Value_F2, Rule_Default, DataType_Float2, 0, kAnySemantic, 0, false },
			{ "DefaultValueF3",  Store_DefF, Value_F3, Rule_Default, DataType_Float3, k3DOrColor, kAnySemantic, 0, false },
			{ "DefaultValueF3C", Store_DefF, Value_F3, Rule_Default, DataType_Float3, 0, CExport::Semantic_Color, 18, false },
			{ "DefaultValueF3D", Store_DefF, Value_F3, Rule_Default, DataType_Float3, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "DefaultValueF3S", Store_DefF, Value_F3, Rule_Default, DataType_Float3, 0, CExport::Semantic_3DScale, 22, false },
			{ "DefaultValueF4",  Store_DefF, Value_F4, Rule_Default, DataType_Float4, kColor, kAnySemantic, 0, true },
			{ "DefaultValueF4C", Store_DefF, Value_F4, Rule_Default, DataType_Float4, 0, CExport::Semantic_Color, 18, false },
			{ "DefaultValueI1",  Store_DefI, Value_I1, Rule_IntOnly, DataType_Int,    0, kAnySemantic, 0, false },
			{ "DefaultValueI2",  Store_DefI, Value_I2, Rule_Default, DataType_Int2,   0, kAnySemantic, 0, false },
			{ "DefaultValueI3",  Store_DefI, Value_I3, Rule_Default, DataType_Int3,   k3D, kAnySemantic, 0, false },
			{ "DefaultValueI3D", Store_DefI, Value_I3, Rule_Default, DataType_Int3,   0, CExport::Semantic_3DCoordinate, 20, false },
			{ "DefaultValueI3S", Store_DefI, Value_I3, Rule_Default, DataType_Int3,   0, CExport::Semantic_3DScale, 22, false },
			{ "DefaultValueI4",  Store_DefI, Value_I4, Rule_Default, DataType_Int4,   0, kAnySemantic, 0, true },
			{ "DefaultValueB1",  Store_DefB, Value_B1, Rule_Default, DataType_Bool,   0, kAnySemantic, 0, false },
			{ "DefaultValueB2",  Store_DefB, Value_B2, Rule_Default, DataType_Bool2,  0, kAnySemantic, 0, false },
			{ "DefaultValueB3",  Store_DefB, Value_B3, Rule_Default, DataType_Bool3,  0, kAnySemantic, 0, false },
			{ "DefaultValueB4",  Store_DefB, Value_B4, Rule_Default, DataType_Bool4,  0, kAnySemantic, 0, true },
			{ "DefaultValueO",   Store_DefF, Value_F3, Rule_Default, DataType_Orientation, 0, kAnySemantic, 0, false },
			{ "DefaultValueFV",  Store_DefF, Value_F4, Rule_Multi, DataType_Float, k3D, kAnySemantic, 0, false },
			{ "DefaultValueFD",  Store_DefF, Value_F4, Rule_Multi, DataType_Float, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "DefaultValueFS",  Store_DefF, Value_F4, Rule_Multi, DataType_Float, 0, CExport::Semantic_3DScale, 22, false },
			{ "DefaultValueIV",  Store_DefI, Value_I4, Rule_Multi, DataType_Int, k3D, kAnySemantic, 0, false },
			{ "DefaultValueID",  Store_DefI, Value_I4, Rule_Multi, DataType_Int, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "DefaultValueIS",  Store_DefI, Value_I4, Rule_Multi, DataType_Int, 0, CExport::Semantic_3DScale, 22, false },
			{ "DefaultValueBV",  Store_DefB, Value_B4, Rule_Multi, DataType_Bool, 0, kAnySemantic, 0, false },

			{ "MinValueF1",  Store_MinF, Value_F1, Rule_Min, DataType_Float,  0, kAnySemantic, 0, false },
			{ "MinValueF2",  Store_MinF, Value_F2, Rule_Min, DataType_Float2, 0, kAnySemantic, 0, false },
			{ "MinValueF3",  Store_MinF, Value_F3, Rule_Min, DataType_Float3, k3D, kAnySemantic, 0, false },
			{ "MinValueF3D", Store_MinF, Value_F3, Rule_Min, DataType_Float3, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "MinValueF3S", Store_MinF, Value_F3, Rule_Min, DataType_Float3, 0, CExport::Semantic_3DScale, 22, false },
			{ "MinValueF4",  Store_MinF, Value_F4, Rule_Min, DataType_Float4, 0, kAnySemantic, 0, true },
			{ "MinValueI1",  Store_MinI, Value_I1, Rule_Min, DataType_Int,    0, kAnySemantic, 0, false },
			{ "MinValueI2",  Store_MinI, Value_I2, Rule_Min, DataType_Int2,   0, kAnySemantic, 0, false },
			{ "MinValueI3",  Store_MinI, Value_I3, Rule_Min, DataType_Int3,   k3D, kAnySemantic, 0, false },
			{ "MinValueI3D", Store_MinI, Value_I3, Rule_Min, DataType_Int3,   0, CExport::Semantic_3DCoordinate, 20, false },
			{ "MinValueI3S", Store_MinI, Value_I3, Rule_Min, DataType_Int3,   0, CExport::Semantic_3DScale, 22, false },
			{ "MinValueI4",  Store_MinI, Value_I4, Rule_Min, DataType_Int4,   0, kAnySemantic, 0, true },
			{ "MinValueFV",  Store_MinF, Value_F4, Rule_MultiMin, DataType_Float, k3D, kAnySemantic, 0, false },
			{ "MinValueFD",  Store_MinF, Value_F4, Rule_MultiMin, DataType_Float, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "MinValueFS",  Store_MinF, Value_F4, Rule_MultiMin, DataType_Float, 0, CExport::Semantic_3DScale, 22, false },
			{ "MinValueIV",  Store_MinI, Value_I4, Rule_MultiMin, DataType_Int, k3D, kAnySemantic, 0, false },
			{ "MinValueID",  Store_MinI, Value_I4, Rule_MultiMin, DataType_Int, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "MinValueIS",  Store_MinI, Value_I4, Rule_MultiMin, DataType_Int, 0, CExport::Semantic_3DScale, 22, false },

			{ "MaxValueF1",  Store_MaxF, Value_F1, Rule_Max, DataType_Float,  0, kAnySemantic, 0, false },
			{ "MaxValueF2",  Store_MaxF, Value_F2, Rule_Max, DataType_Float2, 0, kAnySemantic, 0, false },
			{ "MaxValueF3",  Store_MaxF, Value_F3, Rule_Max, DataType_Float3, k3D, kAnySemantic, 0, false },
			{ "MaxValueF3D", Store_MaxF, Value_F3, Rule_Max, DataType_Float3, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "MaxValueF3S", Store_MaxF, Value_F3, Rule_Max, DataType_Float3, 0, CExport::Semantic_3DScale, 22, false },
			{ "MaxValueF4",  Store_MaxF, Value_F4, Rule_Max, DataType_Float4, 0, kAnySemantic, 0, true },
			{ "MaxValueI1",  Store_MaxI, Value_I1, Rule_Max, DataType_Int,    0, kAnySemantic, 0, false },
			{ "MaxValueI2",  Store_MaxI, Value_I2, Rule_Max, DataType_Int2,   0, kAnySemantic, 0, false },
			{ "MaxValueI3",  Store_MaxI, Value_I3, Rule_Max, DataType_Int3,   k3D, kAnySemantic, 0, false },
			{ "MaxValueI3D", Store_MaxI, Value_I3, Rule_Max, DataType_Int3,   0, CExport::Semantic_3DCoordinate, 20, false },
			{ "MaxValueI3S", Store_MaxI, Value_I3, Rule_Max, DataType_Int3,   0, CExport::Semantic_3DScale, 22, false },
			{ "MaxValueI4",  Store_MaxI, Value_I4, Rule_Max, DataType_Int4,   0, kAnySemantic, 0, true },
			{ "MaxValueFV",  Store_MaxF, Value_F4, Rule_MultiMax, DataType_Float, k3D, kAnySemantic, 0, false },
			{ "MaxValueFD",  Store_MaxF, Value_F4, Rule_MultiMax, DataType_Float, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "MaxValueFS",  Store_MaxF, Value_F4, Rule_MultiMax, DataType_Float, 0, CExport::Semantic_3DScale, 22, false },
			{ "MaxValueIV",  Store_MaxI, Value_I4, Rule_MultiMax, DataType_Int, k3D, kAnySemantic, 0, false },
			{ "MaxValueID",  Store_MaxI, Value_I4, Rule_MultiMax, DataType_Int, 0, CExport::Semantic_3DCoordinate, 20, false },
			{ "MaxValueIS",  Store_MaxI, Value_I4, Rule_MultiMax, DataType_Int, 0, CExport::Semantic_3DScale, 22, false },
		};
		constexpr u32	kViewCount = sizeof(kViews) / sizeof(kViews[0]);
		// 26 default views, 18 minimum views and 18 maximum views. A row added or removed by
		// accident stops the build here.
		static_assert(kViewCount == 62);

		// Called while the prototype is built (see HBO_PROTOTYPE_ACCESS).
		HBO_PROTOTYPE_ACCESS void	*ViewStorage(CExport *p, EViewStorage storage)
		{
			switch (storage)
			{
			case Store_DefF:	return &p->m_DefaultF;
			case Store_MinF:	return &p->m_MinF;
			case Store_MaxF:	return &p->m_MaxF;
			case Store_DefI:	return &p->m_DefaultI;
			case Store_MinI:	return &p->m_MinI;
			case Store_MaxI:	return &p->m_MaxI;
			case Store_DefB:	return &p->m_DefaultB;
			}
			// Reached only by a value outside the enum, since every enumerator returns above.
			return nullptr;
		}

		// T may be narrower than the storage but must not be wider. With T = CFloat2 over
		// m_DefaultF, the field covers the first two floats and leaves the other two alone.
		template<typename T>
		void	AddViewField(HBO::CClassDefinition *def, const char *name, void *storage, const HBO::SFieldProperties &props)
		{
			// The view is the leading components of its storage.
			def->AddField(name, *static_cast<T*>(storage), HBO::TFieldDesc<T>(props));
		}


		// Builds the description of the type mask by naming 23 types. Auto, SpatialLayer,
		// SpatialPayload and Event are not among them, so the mask offers no name for these.
		HBO::TFieldDesc<u32>	TypeMaskDesc()
		{
			static const EDataType	kNamed[] =
			{
				DataType_Float, DataType_Float2, DataType_Float3, DataType_Float4, DataType_Int, DataType_Int2, DataType_Int3, DataType_Int4,
				DataType_Bool, DataType_Bool2, DataType_Bool3, DataType_Bool4, DataType_Orientation, DataType_DataCurve, DataType_DataGeometry,
				DataType_DataImage, DataType_DataImageAtlas, DataType_DataAudio, DataType_DataVectorField, DataType_DataGrid, DataType_DataText,
				DataType_DataAnimPath, DataType_DataEventStream,
			};
			HBO::TFieldDesc<u32>	desc = HBO::FieldProp_Default<u32>(0u) | HBO::FieldProp_Semantic(25);
			for (EDataType type : kNamed)
				desc = desc | HBO::FieldProp_EnumValue<u32>(kDataTypeInfos[type].m_Name, u32(type));
			return desc;
		}

		// Decides on the semantic alone, before type or direction matter. With Semantic_Color,
		// DefaultValueF3 is hidden by its excluded bits while DefaultValueF3C, which requires
		// Color, stays; with Semantic_None it is the other way round.
		bool	SemanticHides(const SViewDecl &v, s32 semantic)
		{
			if (v.m_Required != kAnySemantic)
				return semantic != v.m_Required;
			// The range check keeps the shift defined. A stored semantic outside 0 to 31 therefore
			// excludes nothing.
			return semantic >= 0 && semantic < 32 && (v.m_Excluded & (1u << u32(semantic))) != 0;
		}

		// Expects the scalar type of a family. Anything other than Float or Int, including a
		// vector type such as Float2, falls through to the bool bits, so the result has meaning
		// only for the Multi rows.
		u32		FamilyBits(EDataType scalar)
		{
			return scalar == DataType_Float ? kFloatBits : scalar == DataType_Int ? kIntBits : kBoolBits;
		}

		// Each step clears the lowest set bit, so the loop runs once per set bit: 1011 becomes
		// 1010, then 1000, then 0, which gives 3. Zero gives 0.
		u32		BitCount(u32 v)
		{
			u32	n = 0;
			for (; v != 0; v &= v - 1)
				++n;
			return n;
		}
	}

	// The view number is a template parameter because the ignore callback is a member function
	// without a view argument. Each row thus gets its own instance of _IsViewIgnored with the
	// number built in.
	template<u32 _View>
	HBO_PROTOTYPE_ACCESS void	CExport::_AddView(HBO::CClassDefinition *def, CExport *p)
	{
		constexpr SViewDecl	v = kViews[_View];
		// Every view reports edits through _OnExportChanged, so changing any minimum or maximum
		// view also rebuilds the value range.
		HBO::SFieldProperties	props = HBO::FieldProp_IsIgnored(&CExport::_IsViewIgnored<_View>) | HBO::FieldProp_OnModified(&CExport::_OnExportChanged);
		if (v.m_SemanticCode != 0)
			props = props | HBO::FieldProp_Semantic(v.m_SemanticCode);
		// Without this, views that alias one storage would each store their own copy, and on
		// loading the last one read would win.
		if (!v.m_Saved)
			props = props | HBO::FieldProp_NoSave();
		void	*storage = ViewStorage(p, v.m_Storage);
		// Maps the row's value kind to a C++ type. A new kind needs a case here, since an unlisted
		// one would add no field and give no error.
		switch (v.m_Value)
		{
		case Value_F1:	AddViewField<float>(def, v.m_Name, storage, props); break;
		case Value_F2:	AddViewField<CFloat2>(def, v.m_Name, storage, props); break;
		case Value_F3:	AddViewField<CFloat3>(def, v.m_Name, storage, props); break;
		case Value_F4:	AddViewField<CFloat4>(def, v.m_Name, storage, props); break;
		case Value_I1:	AddViewField<s32>(def, v.m_Name, storage, props); break;
		case Value_I2:	AddViewField<CInt2>(def, v.m_Name, storage, props); break;
		case Value_I3:	AddViewField<CInt3>(def, v.m_Name, storage, props); break;
		case Value_I4:	AddViewField<CInt4>(def, v.m_Name, storage, props); break;
		case Value_B1:	AddViewField<bool>(def, v.m_Name, storage, props); break;
		case Value_B2:	AddViewField<CBool2>(def, v.m_Name, storage, props); break;
		case Value_B3:	AddViewField<CBool3>(def, v.m_Name, storage, props); break;
		case Value_B4:	AddViewField<CBool4>(def, v.m_Name, storage, props); break;
		}
	}

	// The fold over the comma operator runs from left to right, so the fields are declared in the
	// order of the table.
	template<u32... _Views>
	HBO_PROTOTYPE_ACCESS void	CExport::_AddViews(HBO::CClassDefinition *def, CExport *p, std::integer_sequence<u32, _Views...>)
	{
		(_AddView<_Views>(def, p), ...);
	}

	// Declares all fields against the prototype p. The calls set up names, defaults, editor hints
	// and callbacks together, and the category last set is in force for the fields after it. The
	// strings are part of the contract with FieldState, which finds its rule by comparing names: a
	// field renamed here but not in its kMain table would be reported as shown in every case.
	HBO::CClassDefinition	*CExport::BuildClassDefinition(CExport *p)
	{
		typedef CExport	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeTemplateExport");
		if (def == nullptr)
			return nullptr;
		// Shared by most fields, since an edit to them needs the range rebuilt and the node marked
		// as modified. ExportedName and Type stand apart: the first must rebuild the display name
		// and the second the pins.
		const HBO::SFieldProperties	changed = HBO::FieldProp_OnModified(&C::_OnExportChanged);
		def->SetCategory("Export")
			.AddField("ExportedName", p->m_ExportedName, HBO::FieldProp_OnModified(&C::_OnExportedNameChanged) | HBO::FieldProp_Description("Name of the exported value."))
			.AddField("ExportedType", p->m_ExportedType, DataTypeFieldDesc() | changed | HBO::FieldProp_Description("Type of the exported value."))
			.AddField("ExportedTypeMask", p->m_ExportedTypeMask, TypeMaskDesc() | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_ExportedTypeMaskState>) |
					  HBO::FieldProp_Description("Type-mask of the exported value, when <c>ExportedType</c> is set to <c>auto</c>."))
			.AddField("Semantic", p->m_Semantic,
					  Nodegraph::EnumFieldDesc<EDataSemantic>(Semantic_None, { { "None", Semantic_None }, { "3D_Coordinate", Semantic_3DCoordinate }, { "3D_Scale", Semantic_3DScale },
															   { "Color", Semantic_Color }, { "Angle", Semantic_Angle }, { "Visibility", Semantic_Visibility } }) |
					  changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_SemanticState>) |
					  HBO::FieldProp_Description("Specifies the semantic of the exported value."))
			.AddField("Type", p->m_Type,
					  Nodegraph::EnumFieldDesc<ENodeExportType>(ExportType_Input, { { "Input", ExportType_Input }, { "Output", ExportType_Output } }) |
					  HBO::FieldProp_AlwaysSave() | HBO::FieldProp_OnModified(&C::_OnTypeChanged) |
					  HBO::FieldProp_Description("Specifies whether this is exported as an input or output pin."))
			.AddField("InputType", p->m_InputType,
					  Nodegraph::EnumFieldDesc<EInputType>(InputType_Link, { { "Property", InputType_Property }, { "Link", InputType_Link }, { "Attribute", InputType_Attribute },
															 { "LinkAndAttribute", InputType_LinkAndAttribute } }) |
					  changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_InputTypeState>) |
					  HBO::FieldProp_Description("Specifies whether this is exported as a pin, property, attribute, or a combination of those."))
			.AddField("Order", p->m_Order, HBO::FieldProp_Default<s32>(0) | changed |
					  HBO::FieldProp_Description("Explicit order property used by the editor to sort the various properties & pins in the parent node.\n"
												 "When nodes have identical <c>Order</c> values, the editor will use their vertical position in the graph to compute the final order."))
			.AddField("VisibleByDefault", p->m_VisibleByDefault, HBO::FieldProp_Default<bool>(false) | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_VisibleByDefaultState>) |
					  HBO::FieldProp_Description("When disabled, the pin will not be visible by default when instantiating this graph, the user will have to explicitly expand the node to see it.\n"
												 "Useful to avoid cluttering graphs with pins which are useful in some rare cases, but unneeded in the majority of other scenarios."))
			.SetCategory("Transforms")
			.AddField("TransformSpace", p->m_TransformSpace,
					  Nodegraph::EnumFieldDesc<ETransformSpace>(TransformSpace_Auto, { { "Auto", TransformSpace_Auto }, { "World", TransformSpace_World }, { "Local", TransformSpace_Local } }) |
					  changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_TransformSpaceState>) |
					  HBO::FieldProp_Description("Specifies whether this 3D coord should be treated explicitly as a local or worldspace coordinate."))
			.AddField("TransformMode", p->m_TransformMode,
					  Nodegraph::EnumFieldDesc<ETransformMode>(TransformMode_Auto, { { "Auto", TransformMode_Auto }, { "Position", TransformMode_Position }, { "Direction", TransformMode_Direction } }) |
					  changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_TransformModeState>) |
					  HBO::FieldProp_Description("Specifies whether this 3D coord should be treated as a position (full transforms) or direction (rotate-only)."))
			.SetCategory("Property")
			.AddField("CategoryName", p->m_CategoryName, changed | HBO::FieldProp_Description("Name of the category this value should belong to."))
			.AddField("DropDownMode", p->m_DropDownMode,
					  Nodegraph::EnumFieldDesc<EEnumDropDownMode>(DropDown_None, { { "None", DropDown_None }, { "SingleSelect", DropDown_SingleSelect }, { "MultiSelect", DropDown_MultiSelect } }) |
					  changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_DropDownModeState>) |
					  HBO::FieldProp_Description("Controls if the property will be displayed as a drop-down containing a list of values, with either single-selection or multi-selection allowed."))
			.AddField("HasMin", p->m_HasMin, HBO::FieldProp_Default<bool>(false) | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_LimitsState>) |
					  HBO::FieldProp_Description("If enabled, tells the UI it should not allow the value of the property to go below a minimum value."))
			.AddField("HasMax", p->m_HasMax, HBO::FieldProp_Default<bool>(false) | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_LimitsState>) |
					  HBO::FieldProp_Description("If enabled, tells the UI it should not allow the value of the property to go above a maximum value."))
			.AddField("UseSlider", p->m_UseSlider, HBO::FieldProp_Default<bool>(false) | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_LimitsState>) |
					  HBO::FieldProp_Description("If enabled, the property will be displayed with a slider whose min and max ranges will be the min and max values."))
			.AddField("EnumList", p->m_EnumList, changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_EnumListState>) |
					  HBO::FieldProp_Description("Values to be displayed in the drop-down when <c>DropDownMode</c> is set to something else than <c>None</c>."))
			.AddField("PassthroughInput", p->m_PassthroughInput, changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_PassthroughInputState>) |
					  HBO::FieldProp_Description("Name of the input pin this output should route through when the parent node is deactivated / toggled off.\n"
												 "By default, input and output pins of the same name will be passed-through.\n"
												 "Use this property when you want to passthrough between pins which are not named the same."))
			.AddField("IsPrivate", p->m_IsPrivate, HBO::FieldProp_Default<bool>(false) | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_IsPrivateState>) |
					  HBO::FieldProp_Description("When enabled, attribute will not be exported when baking the effect."));
		// The sequence 0 to 61 expands to one _AddView per row. The views land between IsPrivate
		// and DefaultValueData, so moving this call changes the order of the declared fields.
		_AddViews(def, p, std::make_integer_sequence<u32, kViewCount>());
		// Each bundle joins the change callback with the state of one rule set, so the fields of a
		// rule appear and disappear together. The RuleValue fields do not use them, because they
		// have a further disabled state of their own.
		const HBO::SFieldProperties	rule1 = changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_Rule1State>);
		const HBO::SFieldProperties	rule2 = changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_Rule2State>);
		const HBO::SFieldProperties	rule3 = changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_Rule3State>);
		// The default is a parameter because the operator list is shared by all three rules.
		// Inside the lambda, def is that default and hides the class definition of the same name.
		const auto	ruleOps = [](EPinRuleOp def)
		{
			return Nodegraph::EnumFieldDesc<EPinRuleOp>(def, { { "Equal", RuleOp_Equal }, { "NotEqual", RuleOp_NotEqual }, { "Lower", RuleOp_Lower }, { "LowerEqual", RuleOp_LowerEqual },
											   { "Greater", RuleOp_Greater }, { "GreaterEqual", RuleOp_GreaterEqual }, { "Visible", RuleOp_Visible },
											   { "Disabled", RuleOp_Disabled }, { "Hidden", RuleOp_Hidden } });
		};
		// Shared by BaseVisibility and RuleResult, which offer the same three choices but declare
		// different defaults, Visible and Disabled.
		const auto	ruleResults = [](EPinRuleResult def)
		{
			return Nodegraph::EnumFieldDesc<EPinRuleResult>(def, { { "Visible", RuleResult_Visible }, { "Disabled", RuleResult_Disabled }, { "Hidden", RuleResult_Hidden } });
		};
		const auto	combineOps = []() { return Nodegraph::EnumFieldDesc<EPinRuleCombineOp>(RuleCombine_AND, { { "AND", RuleCombine_AND }, { "OR", RuleCombine_OR } }); };
		def->AddField("DefaultValueData", p->m_DefaultValueData, HBO::FieldProp_Semantic(13) | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_DefaultValueDataState>))
			.SetCategory("Pin Rules")
			.AddField("PinRules", p->m_PinRules,
					  Nodegraph::EnumFieldDesc<EPinRuleMode>(PinRules_None, { { "None", PinRules_None }, { "Rule1", PinRules_Rule1 }, { "Rule2", PinRules_Rule2 }, { "Rule3", PinRules_Rule3 } }) |
					  changed | HBO::FieldProp_Description("Specifies how many rules the UI should apply to determine pin visibility."))
			.AddField("BaseVisibility", p->m_BaseVisibility, ruleResults(RuleResult_Visible) | rule1 |
					  HBO::FieldProp_Description("Base visibility. Used when the visibility rule evaluates to <c>false</c>"))
			.AddField("RuleResult", p->m_RuleResult, ruleResults(RuleResult_Disabled) | rule1 |
					  HBO::FieldProp_Description("Visibility result when the visibility rule evaluates evaluates to <c>true</c>"))
			.AddField("DependentProperty", p->m_DependentProperty, rule1 |
					  HBO::FieldProp_Description("Name of the exported property to look at to determine the first visibility function."))
			.AddField("RuleFunction", p->m_RuleFunction, ruleOps(RuleOp_Equal) | rule1 |
					  HBO::FieldProp_Description("Operation to apply between the value of <c>DependentProperty</c> and <c>RuleValue</c>"))
			.AddField("RuleValue", p->m_RuleValue, HBO::FieldProp_Default<CString>("0") | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_RuleValue1State>) |
					  HBO::FieldProp_Description("Value to compare agains the value of <c>DependentProperty</c>, using the operation defined in <c>RuleFunction</c>"))
			.AddField("RuleCombine12", p->m_RuleCombine12, combineOps() | rule2 |
					  HBO::FieldProp_Description("Determines how the first rule will be logically combined with the rest of the remaining rules."))
			.AddField("DependentProperty2", p->m_DependentProperty2, rule2 |
					  HBO::FieldProp_Description("Name of the exported property to look at to determine the second visibility function."))
			.AddField("RuleFunction2", p->m_RuleFunction2, ruleOps(RuleOp_Equal) | rule2 |
					  HBO::FieldProp_Description("Operation to apply between the value of <c>DependentProperty2</c> and <c>RuleValue2</c>"))
			.AddField("RuleValue2", p->m_RuleValue2, HBO::FieldProp_Default<CString>("0") | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_RuleValue2State>) |
					  HBO::FieldProp_Description("Value to compare agains the value of <c>DependentProperty2</c>, using the operation defined in <c>RuleFunction2</c>"))
			.AddField("RuleCombine23", p->m_RuleCombine23, combineOps() | rule3 |
					  HBO::FieldProp_Description("Determines how the second rule will be logically combined with the rest of the remaining rules."))
			.AddField("DependentProperty3", p->m_DependentProperty3, rule3 |
					  HBO::FieldProp_Description("Name of the exported property to look at to determine the third visibility function."))
			.AddField("RuleFunction3", p->m_RuleFunction3, ruleOps(RuleOp_Equal) | rule3 |
					  HBO::FieldProp_Description("Operation to apply between the value of <c>DependentProperty3</c> and <c>RuleValue3</c>"))
			.AddField("RuleValue3", p->m_RuleValue3, HBO::FieldProp_Default<CString>("0") | changed | HBO::FieldProp_IsIgnored(&C::_IsIgnored<&C::_RuleValue3State>) |
					  HBO::FieldProp_Description("Value to compare agains the value of <c>DependentProperty3</c>, using the operation defined in <c>RuleFunction3</c>"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeTemplateExport)

	//----------------------------------------------------------------------------
	// Field states

	namespace
	{
		constexpr u32	kShown = FieldState_Shown;
		constexpr u32	kDisabled = FieldState_Disabled;
		constexpr u32	kHidden = FieldState_Hidden;

		bool	Is3D(s32 semantic) { return semantic == CExport::Semantic_3DCoordinate || semantic == CExport::Semantic_3DScale; }
		// Looks at the input type only. An output export still holds some m_InputType, so callers
		// must test the direction as well, as HasEditableDefault and _IsPrivateState do.
		bool	IsAttributeKind(s32 inputType) { return inputType == CExport::InputType_Attribute || inputType == CExport::InputType_LinkAndAttribute; }
	}

	// Gate for nearly all value-related fields. Attribute kinds pass whenever the export is an
	// input, even with a wire on the pin; Property and Link must also meet IsPlainInputExport, so
	// wiring their default pin takes the editable value away. An output export fails both tests.
	bool	CExport::HasEditableDefault() const
	{
		return IsPlainInputExport() || (m_Type == ExportType_Input && IsAttributeKind(m_InputType));
	}

	// Compares the whole mask with one bit, so the type must be the only one possible. An auto
	// export whose mask holds just Float2 matches the Float2 view exactly as an export declared
	// Float2 does. With two bits set no single-type view matches, and the Multi rules take over.
	u32		CExport::DefaultViewState(EDataType type) const
	{
		return HasEditableDefault() && EffectiveTypeMask() == Bit(type) ? kShown : kHidden;
	}

	// Hidden means the view does not fit the type; disabled means it fits but no minimum is in
	// use. A Float export with HasMin and UseSlider off thus shows a greyed MinValueF1, and
	// turning on either one enables it.
	u32		CExport::MinViewState(EDataType type) const
	{
		if (!HasEditableDefault() || EffectiveTypeMask() != Bit(type))
			return kHidden;
		// A single int shown as a drop-down picks from a list, so limits have no place there. Int2
		// to Int4 are not affected by the drop-down mode.
		if (EffectiveTypeMask() == Bit(DataType_Int) && m_DropDownMode != DropDown_None)
			return kHidden;
		return m_HasMin || m_UseSlider ? kShown : kDisabled;
	}

	// Mirror of MinViewState with HasMax in place of HasMin. The slider enables both ends, since
	// it needs a range to run over.
	u32		CExport::MaxViewState(EDataType type) const
	{
		if (!HasEditableDefault() || EffectiveTypeMask() != Bit(type))
			return kHidden;
		if (EffectiveTypeMask() == Bit(DataType_Int) && m_DropDownMode != DropDown_None)
			return kHidden;
		return m_HasMax || m_UseSlider ? kShown : kDisabled;
	}

	// Resolves one row of kViews in two steps: the semantic can hide it outright, then its rule
	// looks at direction, kind and type. A number past the table counts as shown.
	u32		CExport::_ViewState(u32 view) const
	{
		if (view >= kViewCount)
			return kShown;
		const SViewDecl	&v = kViews[view];
		if (SemanticHides(v, m_Semantic))
			return kHidden;
		const u32	mask = EffectiveTypeMask();
		// True when an auto export accepts at least two types and one of them is in this row's
		// family. The second type may come from another family: a mask of Float and Int shows both
		// DefaultValueFV and DefaultValueIV when no semantic is set. It is computed for all rows
		// but read by the three Multi rules alone.
		const bool	multi = HasEditableDefault() && ExportedType() == DataType_Auto && (mask & FamilyBits(v.m_Type)) != 0 && BitCount(mask) > 1;
		switch (v.m_Rule)
		{
		case Rule_Default:	return DefaultViewState(v.m_Type);
		case Rule_Min:		return MinViewState(v.m_Type);
		case Rule_Max:		return MaxViewState(v.m_Type);
		case Rule_Multi:	return multi ? kShown : kHidden;
		case Rule_MultiMin:	return !multi ? kHidden : m_HasMin || m_UseSlider ? kShown : kDisabled;
		case Rule_MultiMax:	return !multi ? kHidden : m_HasMax || m_UseSlider ? kShown : kDisabled;
		// Stricter than Rule_Default, because it reads the declared type and not the mask. An auto
		// export whose mask holds only Int does not show this view.
		case Rule_IntOnly:	return HasEditableDefault() && ExportedType() == DataType_Int ? kShown : kHidden;
		}
		return kShown;
	}

	u32		CExport::_ExportedTypeMaskState() const { return ExportedType() == DataType_Auto ? kShown : kHidden; }

	// Goes by the declared type, so an auto export always offers the semantic, whatever its mask
	// holds. Int, Int2, Int4, Float2 and the wider bools do not.
	u32		CExport::_SemanticState() const
	{
		switch (ExportedType())
		{
		case DataType_Auto: case DataType_Bool: case DataType_Int3: case DataType_Float: case DataType_Float3: case DataType_Float4:
			return kShown;
		default:
			return kHidden;
		}
	}

	u32		CExport::_InputTypeState() const { return IsOutput() ? kHidden : kShown; }

	// The fields of a pin make sense only where the parent node gets one, so Property and
	// Attribute inputs hide this.
	u32		CExport::_VisibleByDefaultState() const
	{
		return IsOutput() || m_InputType == InputType_Link || m_InputType == InputType_LinkAndAttribute ? kShown : kHidden;
	}

	// An orientation shows the space whatever the stored semantic is. Other types need a 3D
	// semantic and Float3 among the possible types; the orientation bit tested at the end can only
	// come from an auto mask by then.
	u32		CExport::_TransformSpaceState() const
	{
		if (ExportedType() == DataType_Orientation)
			return kShown;
		if (!Is3D(m_Semantic))
			return kHidden;
		return (EffectiveTypeMask() & (Bit(DataType_Float3) | Bit(DataType_Orientation))) != 0 ? kShown : kHidden;
	}

	// Hidden for a declared orientation because ResolvedTransformMode fixes its mode to Direction,
	// so a choice here would have no effect.
	u32		CExport::_TransformModeState() const
	{
		if (ExportedType() == DataType_Orientation || !Is3D(m_Semantic))
			return kHidden;
		return (EffectiveTypeMask() & Bit(DataType_Float3)) != 0 ? kShown : kHidden;
	}

	u32		CExport::_DropDownModeState() const
	{
		return HasEditableDefault() && EffectiveTypeMask() == Bit(DataType_Int) ? kShown : kHidden;
	}

	// Governs HasMin, HasMax and UseSlider together. Any int or float type in the mask is enough,
	// so an auto export of Bool and Float still shows them, while one of bools alone does not. For
	// a single int they give way to the drop-down.
	u32		CExport::_LimitsState() const
	{
		if (!HasEditableDefault())
			return kHidden;
		const u32	mask = EffectiveTypeMask();
		if (mask == Bit(DataType_Int))
			return m_DropDownMode == DropDown_None ? kShown : kHidden;
		return (mask & (kIntBits | kFloatBits)) != 0 ? kShown : kHidden;
	}

	// The counterpart of _LimitsState for a single int: with an editable default, either the
	// limits or the list is shown, and DropDownMode decides which.
	u32		CExport::_EnumListState() const
	{
		return HasEditableDefault() && EffectiveTypeMask() == Bit(DataType_Int) && m_DropDownMode != DropDown_None ? kShown : kHidden;
	}

	u32		CExport::_PassthroughInputState() const { return IsOutput() ? kShown : kHidden; }
	// The direction test is needed because an output export may still carry an attribute kind from
	// before it was switched.
	u32		CExport::_IsPrivateState() const { return m_Type == ExportType_Input && IsAttributeKind(m_InputType) ? kShown : kHidden; }

	// Reads the flags of the declared type and does not consult the type mask. HashSpecificData
	// hashes the same data under the same flag.
	u32		CExport::_DefaultValueDataState() const
	{
		return HasEditableDefault() && (DataTypeInfo(m_ExportedType).m_Flags & DataTypeFlag_SamplerData) != 0 ? kShown : kHidden;
	}

	// The rule mode is compared as a count. A value of 2 shows the fields of rules one and two and
	// hides those of rule three; zero or a negative value hides all three sets.
	u32		CExport::_Rule1State() const { return m_PinRules <= 0 ? kHidden : kShown; }
	u32		CExport::_Rule2State() const { return m_PinRules < 2 ? kHidden : kShown; }
	u32		CExport::_Rule3State() const { return m_PinRules < 3 ? kHidden : kShown; }

	namespace
	{
		// For these three operators the RuleValue field is disabled instead of hidden, so its
		// stored text stays visible and is usable again when a comparing operator is chosen.
		bool	TakesNoValue(s32 op) { return op == CExport::RuleOp_Visible || op == CExport::RuleOp_Disabled || op == CExport::RuleOp_Hidden; }
	}

	// Hidden is tested before disabled, so the operator matters only when the rule itself is in
	// use.
	u32		CExport::_RuleValue1State() const { return m_PinRules <= 0 ? kHidden : TakesNoValue(m_RuleFunction) ? kDisabled : kShown; }
	u32		CExport::_RuleValue2State() const { return m_PinRules < 2 ? kHidden : TakesNoValue(m_RuleFunction2) ? kDisabled : kShown; }
	u32		CExport::_RuleValue3State() const { return m_PinRules < 3 ? kHidden : TakesNoValue(m_RuleFunction3) ? kDisabled : kShown; }

	// Turns a field index into a state by way of the field's name. Inherited fields, indices out
	// of range and fields found in neither table, such as ExportedName, Type, Order or PinRules,
	// count as shown. A new conditional field needs an entry in kMain as well as its ignore
	// callback in BuildClassDefinition, or the two answers will differ.
	u32		CExport::FieldState(u32 index) const
	{
		typedef u32	(CExport::*FState)() const;
		struct SMainState
		{
			const char	*m_Name;
			FState		m_State;
		};
		static const SMainState	kMain[] =
		{
			{ "ExportedTypeMask", &CExport::_ExportedTypeMaskState }, { "Semantic", &CExport::_SemanticState },
			{ "InputType", &CExport::_InputTypeState }, { "VisibleByDefault", &CExport::_VisibleByDefaultState },
			{ "TransformSpace", &CExport::_TransformSpaceState }, { "TransformMode", &CExport::_TransformModeState },
			{ "DropDownMode", &CExport::_DropDownModeState }, { "HasMin", &CExport::_LimitsState }, { "HasMax", &CExport::_LimitsState },
			{ "UseSlider", &CExport::_LimitsState }, { "EnumList", &CExport::_EnumListState },
			{ "PassthroughInput", &CExport::_PassthroughInputState }, { "IsPrivate", &CExport::_IsPrivateState },
			{ "DefaultValueData", &CExport::_DefaultValueDataState },
			{ "BaseVisibility", &CExport::_Rule1State }, { "RuleResult", &CExport::_Rule1State }, { "DependentProperty", &CExport::_Rule1State },
			{ "RuleFunction", &CExport::_Rule1State }, { "RuleValue", &CExport::_RuleValue1State },
			{ "RuleCombine12", &CExport::_Rule2State }, { "DependentProperty2", &CExport::_Rule2State }, { "RuleFunction2", &CExport::_Rule2State },
			{ "RuleValue2", &CExport::_RuleValue2State },
			{ "RuleCombine23", &CExport::_Rule3State }, { "DependentProperty3", &CExport::_Rule3State }, { "RuleFunction3", &CExport::_Rule3State },
			{ "RuleValue3", &CExport::_RuleValue3State },
		};
		const HBO::CClassDefinition	*def = m_ClassDefinition;
		if (def == nullptr || index < def->InheritedFieldCount() || index >= def->FieldCount())
			return kShown;
		// Matching by name means the tables need not follow the order of declaration or be
		// renumbered when the base class gains fields. The price is a linear search of both tables
		// for a field that is in neither.
		const CStringView	name(def->Field(index)->Name());
		for (const SMainState &s : kMain)
		{
			if (name == CStringView(s.m_Name))
				return (this->*s.m_State)();
		}
		for (u32 v = 0; v < kViewCount; ++v)
		{
			if (name == CStringView(kViews[v].m_Name))
				return _ViewState(v);
		}
		return kShown;
	}
}
