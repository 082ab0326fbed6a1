// The script type "samplerShape": 104 sampling members with an explicit and
// a random overload each, 23 properties, 4 location samplers and nine single
// functions, with their compiler hooks and fixed ranges.
#include "ps_samplers_shape.h"
#include "samplers_script_decl.h"

#include "cp_ir_ranges_builder.h"
#include "cp_ir_value_range.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

#include <math.h>

namespace Flarewisp
{
	namespace
	{
		using namespace SamplerScript;

		typedef CParticleNodeSamplerData_Shape	S;

		// Parameters carry this flag unless it is deliberately left out. The one exception in the
		// tables is the last bool of the two ray functions, which is added with flags 0.
		constexpr u32	kStream = kArgStream;
		// Used wherever the result depends only on the shape and the arguments passed in: the
		// explicit overloads, the properties and the single functions.
		constexpr u32	kBound = Attr_Pure;
		// Used for declarations that take a RandContext. Two calls with identical arguments may
		// return different values, so they must not be declared pure.
		constexpr u32	kRandom = Attr_Impure;

		// Builds the range for a hit packed as normal plus distance. All lanes start at -1 to 1,
		// which suits a unit normal, then lane 3 is replaced by the distance range. The upper
		// bound has to be infinity because a miss is reported as an infinite distance.
		SValueRange	HitRange()
		{
			SValueRange	r = SValueRange::Floats(-1.0f, 1.0f);
			r.SetLaneFloat(3, 0.0f, INFINITY);
			return r;
		}
		// Integer counterpart of HitRange. Lanes 0 to 2 hold parametric coordinates and stay
		// unrestricted, while lane 3 holds the bits of a float distance.
		SValueRange	HitCoordsRange()
		{
			// The minimum is written as a subtraction because 2147483648 does not fit an int, so
			// negating that literal would yield a wider type.
			SValueRange	r = SValueRange::Ints(-2147483647 - 1, 2147483647);
			// 0x7F800000 is the bit pattern of positive infinity. Non-negative floats sort in the
			// same order as their bits read as integers, so 0 to 0x7F800000 covers every distance
			// from zero to a miss; 1.0f, for example, is 0x3F800000 and falls inside.
			r.SetLaneInt(3, 0, 0x7F800000);
			return r;
		}

		// These ranges are handed to the hooks by address, so they live at namespace scope rather
		// than as locals of the declaring function. This one serves normals, tangents and axes;
		// the tangent's sign in w also fits -1 to 1.
		alignas(16) const SValueRange	kUnit = SValueRange::Floats(-1.0f, 1.0f);
		alignas(16) const SValueRange	kNonNegative = SValueRange::Floats(0.0f, INFINITY, true, false);
		alignas(16) const SValueRange	kAnyFloat = SValueRange::Floats(-INFINITY, INFINITY);
		alignas(16) const SValueRange	kCount = SValueRange::Ints(0, 2147483647);
		// Eight values, one for each shape type listed in the doc text of the "type" property. A
		// new shape type needs a higher upper bound here, or the declared range would exclude a
		// value that can occur.
		alignas(16) const SValueRange	kShapeType = SValueRange::Ints(0, 7);
		alignas(16) const SValueRange	kHit = HitRange();
		alignas(16) const SValueRange	kHitCoords = HitCoordsRange();

		// Strips const so that a range object can sit in the same void* table as the hook
		// functions. The pointer value is unchanged, and the ranges are still const objects that
		// must not be written through it.
		void	*Fn(const void *p) { return const_cast<void*>(p); }

		//------------------------------------------------------------------------
		// The sampling table

		struct SSampleStem
		{
			// Only the tail of the script name. The declaring loop puts "sample" and a domain in
			// front, so "Normal" yields sampleVertexNormal, sampleSurfaceNormal,
			// sampleVolumeNormal and sampleNormal.
			const char	*m_Name;
			// Width of the float result, 1 to 4. It is added to BaseType_Float to pick the result
			// type.
			u32			m_Components;
			u32			m_Transform;	// bit 1 the position hooks, bit 0 the unit range
			// Null is allowed only for the numbered rows, whose text StemDoc takes from
			// kNumberedDocs.
			const char	*m_Doc;
		};

		// Entries 0 to 9 belong to the Texcoord rows and 10 to 19 to the Color rows, in stream
		// order. StemDoc computes its index from the row position, so this order must match
		// kStems.
		const char	*const kNumberedDocs[20] =
		{
			"Like `sampleTexcoord()`.\nSamples UV stream 0.",
			"Like `sampleTexcoord()`.\nSamples UV stream 1.",
			"Like `sampleTexcoord()`.\nSamples UV stream 2.",
			"Like `sampleTexcoord()`.\nSamples UV stream 3.",
			"Like `sampleTexcoord()`.\nSamples UV stream 4.",
			"Like `sampleTexcoord()`.\nSamples UV stream 5.",
			"Like `sampleTexcoord()`.\nSamples UV stream 6.",
			"Like `sampleTexcoord()`.\nSamples UV stream 7.",
			"Like `sampleTexcoord()`.\nSamples UV stream 8.",
			"Like `sampleTexcoord()`.\nSamples UV stream 9.",
			"Like `sampleColor()`.\nSamples UV stream 0.",
			"Like `sampleColor()`.\nSamples UV stream 1.",
			"Like `sampleColor()`.\nSamples UV stream 2.",
			"Like `sampleColor()`.\nSamples UV stream 3.",
			"Like `sampleColor()`.\nSamples UV stream 4.",
			"Like `sampleColor()`.\nSamples UV stream 5.",
			"Like `sampleColor()`.\nSamples UV stream 6.",
			"Like `sampleColor()`.\nSamples UV stream 7.",
			"Like `sampleColor()`.\nSamples UV stream 8.",
			"Like `sampleColor()`.\nSamples UV stream 9.",
		};

		// Row order matters: StemDoc relies on Texcoord being row 4 and Color row 15, each
		// followed directly by its ten numbered rows. Inserting a row before either one shifts
		// those positions, and the constants in StemDoc must then change too.
		const SSampleStem	kStems[] =
		{
			{ "Position", 3, 2, "Samples a position on the shape. Accepts an optional parametric coordinate.\nIf no pCoord is provided, will sample at a random location." },
			{ "Normal", 3, 1, "Samples a normal on the shape. Accepts an optional parametric coordinate.\nIf no pCoord is provided, will sample at a random location." },
			{ "Tangent", 4, 1, "Samples a tangent on the shape. Accepts an optional parametric coordinate.\nIf no pCoord is provided, will sample at a random location.\nSampled tangent contains a sign-flip in its `w` component to take into account tangent-basis mirroring." },
			{ "Velocity", 3, 0, "Samples the instantaneous surface-velocity of the shape. Accepts an optional parametric coordinate.\nIf no pCoord is provided, will sample at a random location." },
			{ "Texcoord", 2, 0, "Samples a texture-coordinate on the shape sampler shape. Accepts an optional parametric coordinate.\nIf no pCoord is provided, will sample a random location.\nAdditional functions sampleTexcoord0 to sampleTexcoord9 are declared, to sample different explicit UV streams." },
			{ "Texcoord0", 2, 0, nullptr }, { "Texcoord1", 2, 0, nullptr }, { "Texcoord2", 2, 0, nullptr }, { "Texcoord3", 2, 0, nullptr }, { "Texcoord4", 2, 0, nullptr },
			{ "Texcoord5", 2, 0, nullptr }, { "Texcoord6", 2, 0, nullptr }, { "Texcoord7", 2, 0, nullptr }, { "Texcoord8", 2, 0, nullptr }, { "Texcoord9", 2, 0, nullptr },
			{ "Color", 4, 0, "Samples a color on the shape sampler shape. Accepts an optional parametric coordinate.\nIf no pCoord is provided, will sample a random location.\nAdditional functions sampleColor0 to sampleColor9 are declared, to sample different explicit Color streams." },
			{ "Color0", 4, 0, nullptr }, { "Color1", 4, 0, nullptr }, { "Color2", 4, 0, nullptr }, { "Color3", 4, 0, nullptr }, { "Color4", 4, 0, nullptr },
			{ "Color5", 4, 0, nullptr }, { "Color6", 4, 0, nullptr }, { "Color7", 4, 0, nullptr }, { "Color8", 4, 0, nullptr }, { "Color9", 4, 0, nullptr },
		};
		constexpr u32	kStemCount = sizeof(kStems) / sizeof(kStems[0]);
		// Catches a row added or removed without a look at the index arithmetic in StemDoc. It
		// checks the total only, so a reordering still compiles.
		static_assert(kStemCount == 26);
		// The empty string gives the form without a domain, such as samplePosition. With 26 stems
		// and 4 domains the loop declares 104 names.
		const char	*const kDomains[4] = { "Vertex", "Surface", "Volume", "" };

		// Returns the row's own text if it has one, otherwise derives an index into kNumberedDocs
		// from the row number.
		const char	*StemDoc(u32 stem)
		{
			if (kStems[stem].m_Doc != nullptr)
				return kStems[stem].m_Doc;
			// Texcoord0..9 follow Texcoord (stem 4), Color0..9 follow Color (stem 15).
			return stem < 15 ? kNumberedDocs[stem - 5] : kNumberedDocs[10 + stem - 16];
		}

		//------------------------------------------------------------------------
		// Properties and location samplers

		struct SProperty
		{
			const char			*m_Name;
			// A BaseType value, not a type id. It is turned into a type id through
			// STypes::OfBaseType when the property is declared.
			s32					m_Result;
			// Passed as the fixed range hook, so it must describe every value the property can
			// return, including the zero returned for shapes the property does not apply to.
			const SValueRange	*m_Range;
			const char			*m_Doc;
		};

		const SProperty	kProperties[] =
		{
			{ "surface", BaseType_Float, &kNonNegative, "Returns the surface of the shape." },
			{ "volume", BaseType_Float, &kNonNegative, "Returns the volume of the shape." },
			{ "boundsMin", BaseType_Float3, &kAnyFloat, "Returns the min corner of the shape's bounding box." },
			{ "boundsMax", BaseType_Float3, &kAnyFloat, "Returns the max corner of the shape's bounding box." },
			{ "radius", BaseType_Float, &kNonNegative, "Returns the radius of the shape if it's a sphere, ellipsoid, capsule, cone, or cylinder. If not, returns zero." },
			{ "innerRadius", BaseType_Float, &kNonNegative, "Returns the innerRadius of the shape if it's a sphere, ellipsoid, capsule, or cylinder. If not, returns zero." },
			{ "height", BaseType_Float, &kNonNegative, "Returns the height of the shape if it's a capsule, cone, or cylinder. If not, returns zero." },
			{ "vertexCount", BaseType_Int, &kCount, "Returns the vertex-count of the shape if it's a mesh. If not, returns zero." },
			{ "triangleCount", BaseType_Int, &kCount, "Returns the triangle-count of the shape if it's a mesh. If not, returns zero." },
			{ "tetraCount", BaseType_Int, &kCount, "Returns the tetrahedron-count of the shape if it's a mesh, and contains tetrahedral information (required for volume sampling). If not, returns zero." },
			{ "meshScale", BaseType_Float3, &kAnyFloat, "Returns the mesh-scale of the shape if it's a mesh. If not, returns zero." },
			{ "boxDim", BaseType_Float3, &kAnyFloat, "Returns the dimensions of the shape if it's a box. If not, returns zero." },
			{ "type", BaseType_Int, &kShapeType, "Returns the type of the shape. Can be any of the following:<ul><li>`shapeType.box`</li><li>`shapeType.sphere`</li><li>`shapeType.ellipsoid`</li><li>`shapeType.cylinder`</li><li>`shapeType.capsule`</li><li>`shapeType.cone`</li><li>`shapeType.mesh`</li><li>`shapeType.collection`</li></ul>" },
			{ "position", BaseType_Float3, &kAnyFloat, "Returns the position of the shape." },
			{ "axisSide", BaseType_Float3, &kUnit, "Returns the side axis of the shape." },
			{ "axisVertical", BaseType_Float3, &kUnit, "Returns the vertical axis of the shape." },
			{ "axisDepth", BaseType_Float3, &kUnit, "Returns the depth axis of the shape." },
			{ "axisLeft", BaseType_Float3, &kUnit, "Returns the left axis of the shape." },
			{ "axisRight", BaseType_Float3, &kUnit, "Returns the right axis of the shape." },
			{ "axisDown", BaseType_Float3, &kUnit, "Returns the down axis of the shape." },
			{ "axisUp", BaseType_Float3, &kUnit, "Returns the up axis of the shape." },
			{ "axisBackward", BaseType_Float3, &kUnit, "Returns the backward axis of the shape." },
			{ "axisForward", BaseType_Float3, &kUnit, "Returns the forward axis of the shape." },
		};
		static_assert(sizeof(kProperties) / sizeof(kProperties[0]) == 23);

		struct SLocationSampler
		{
			const char	*m_Name;
			const char	*m_Doc;
		};

		// The int3 results of these samplers have the type that the explicit overloads in the
		// sampling table take as their first parameter.
		const SLocationSampler	kLocationSamplers[] =
		{
			{ "sampleVertexPCoords", "Samples a random vertex on the shape.\nThe resulting vertex index can then be passed to other vertex sampling functions." },
			{ "sampleSurfacePCoords", "Samples a random surface location identifier on the shape.\nThe resulting parametric coordinate then be passed to other surface sampling functions." },
			{ "sampleVolumePCoords", "Samples a random volume location identifier on the shape.\nThe resulting parametric coordinate then be passed to other volume sampling functions." },
			{ "samplePCoords", "Samples a random location identifier on the shape.\nThe resulting parametric coordinate can then be passed to other sampling functions." },
		};

		//------------------------------------------------------------------------
		// Single functions

		enum EParam : u8
		{
			// Must remain zero: slots of SSingle::m_Params that a row leaves out are
			// zero-initialized and so read as no parameter.
			Param_None = 0,
			Param_Int,
			Param_Float,
			Param_Float2,
			Param_Float3,
			Param_BoolTrue,		// stream, default true
			Param_BoolOption,	// no qualifier, default false
		};

		struct SSingle
		{
			const char			*m_Name;
			s32					m_Result;
			// Explicit parameters in call order, without the particle context, which the declaring
			// loop appends last. The ray functions use all five slots, so there is no terminator
			// to rely on and a sixth parameter needs a larger array.
			u8					m_Params[5];
			// The order equals that of the SetHooks arguments after the declaration, since the
			// four entries are forwarded by position. Null means no hook of that kind.
			void				*m_Hooks[4];	// fold, rewrite, range function, fixed range
			const char			*m_Doc;
		};

		// The table is a function-local static, built on the first call and shared by later ones.
		// The hooks can be cast to void* because they are static member functions; a pointer to a
		// non-static member could not be converted this way.
		const SSingle	*Singles()
		{
			static const SSingle	kSingles[] =
			{
				{ "sampleSurfacePCoordsFromUV", BaseType_Int3, { Param_Float2 }, { nullptr, Fn(reinterpret_cast<void*>(&S::_ShapeDropContext2)), nullptr, nullptr },
				  "Samples a location identifier on the shape corresponding to the uv coordinates.\nThe resulting parametric coordinate then be passed to the other sampling functions." },
				{ "meshTriangleIDToVertexIDs", BaseType_Int3, { Param_Int }, { nullptr, Fn(reinterpret_cast<void*>(&S::_ShapeDropContext2)), nullptr, nullptr },
				  "outputs an `int3` containing the vertex indices of the 3 vertices of the specified triangle." },
				{ "meshTetraIDToVertexIDs", BaseType_Int4, { Param_Int }, { nullptr, Fn(reinterpret_cast<void*>(&S::_ShapeDropContext2)), nullptr, nullptr },
				  "outputs an `int4` containing the vertex indices of the 4 vertices of the specified tetrahedron." },
				{ "sampleDistanceField", BaseType_Float, { Param_Float3 }, { nullptr, Fn(reinterpret_cast<void*>(&S::_ShapeRewriteDistanceField)), nullptr, nullptr },
				  "Samples the distance-field of the shape at the specified location." },
				{ "contains", BaseType_Bool, { Param_Float3 }, { Fn(reinterpret_cast<void*>(&S::_ShapeFoldContains)), Fn(reinterpret_cast<void*>(&S::_ShapeDropContext2)), nullptr, nullptr },
				  "Returns `true` if the shape contains the specified position, `false` otherwise." },
				{ "intersect", BaseType_Float4, { Param_Float3, Param_Float3, Param_Float, Param_BoolTrue, Param_BoolOption },
				  { Fn(reinterpret_cast<void*>(&S::_ShapeFoldIntersect)), Fn(reinterpret_cast<void*>(&S::_ShapeMergeIntersect)), nullptr, Fn(&kHit) },
				  "Raytraces the shape with the specified ray.\nReturns the hit normal and intersection distance packed in a `float4`.\nIf the intersection distance is infinite, nothing was hit." },
				{ "intersectPCoords", BaseType_Int4, { Param_Float3, Param_Float3, Param_Float, Param_BoolTrue, Param_BoolOption },
				  { Fn(reinterpret_cast<void*>(&S::_ShapeFoldIntersect)), Fn(reinterpret_cast<void*>(&S::_ShapeMergeIntersect)), nullptr, Fn(&kHitCoords) },
				  "Raytraces the shape with the specified ray.\nReturns the intersection **surface** parametric coordinates in `result.xyz`, and the intersection distance in `asfloat(result.w)`.\nIf the intersection distance is infinite, nothing was hit." },
				{ "project", BaseType_Float4, { Param_Float3 }, { nullptr, Fn(reinterpret_cast<void*>(&S::_ShapeDropContext2)), nullptr, Fn(&kAnyFloat) },
				  "Computes the projection of the specified position on the shape.\nReturns the vector from position to projected position and projection distance packed in a `float4`." },
				{ "projectPCoords", BaseType_Int3, { Param_Float3 }, { nullptr, Fn(reinterpret_cast<void*>(&S::_ShapeDropContext2)), nullptr, nullptr },
				  "Computes the projection of the specified position on the shape.\nReturns the parametric coordinate of the projected location." },
			};
			return kSingles;
		}
		// Kept by hand because the table is local to Singles() and its size is not visible here.
		// It must change together with the rows: too low leaves functions undeclared, too high
		// reads past the end.
		constexpr u32	kSingleCount = 9;

		// A defaulted bool parameter.
		bool	AddBool(SCompilerFunctionDecl &decl, const STypes &types, bool value, u32 flags)
		{
			CCompilerASTNode	*node = BoolConstant(types, value);
			return node != nullptr && AddParam(decl, types.m_Bool, flags, node);
		}
	}

	// Registers the class, then fills it from the tables in turn: sampling stems, properties,
	// location samplers, single functions. Returns false as soon as a step fails, and true when
	// all is declared or the type already exists.
	bool	CParticleNodeSamplerData_Shape::DeclareScriptType(SCompilerEnvironment &environment)
	{
		if (environment.m_TypeLibrary == nullptr)
			return false;
		CCompilerTypeLibrary	&library = *environment.m_TypeLibrary;
		const STypes	types(library);
		const u32		contextI = types.m_CtxI;
		const u32		randomContext = types.m_RandCtx;
		// Makes repeated calls harmless: if the library already knows the name, nothing is
		// registered a second time.
		if (IsValidType(library.FindTypeId(CStringView("samplerShape"))))
			return true;
		const PCompilerTypeClass	cls = RegisterClass(library, "samplerShape");
		if (cls == nullptr)
			return false;

		// The sampling table.
		char	name[64];
		for (u32 stem = 0; stem < kStemCount; ++stem)
		{
			const SSampleStem	&row = kStems[stem];
			// Relies on the BaseType values for float, float2, float3 and float4 being
			// consecutive. Position has 3 components, so it becomes BaseType_Float + 2, which is
			// float3.
			const u32			result = types.OfBaseType(BaseType_Float + s32(row.m_Components) - 1);
			// Bit 1 of m_Transform switches the fold and range hooks on together, and only
			// Position sets it. Bit 0 selects the fixed unit range instead, so no row has both a
			// range function and a fixed range.
			void				*fold = (row.m_Transform & 2) != 0 ? reinterpret_cast<void*>(&_ShapeFoldSamplePosition) : nullptr;
			void				*range = (row.m_Transform & 2) != 0 ? reinterpret_cast<void*>(&_ShapeRangeSamplePosition) : nullptr;
			const SValueRange	*fixed = (row.m_Transform & 1) != 0 ? &kUnit : nullptr;
			for (const char *domain : kDomains)
			{
				// The longest name, such as sampleSurfaceTexcoord0, has 22 characters, well within
				// the 64 of the buffer.
				__builtin_snprintf(name, sizeof(name), "sample%s%s", domain, row.m_Name);
				// First the overload with an explicit int3 coordinate. The doc text is supplied
				// here only and not for the random overload.
				SCompilerFunctionDecl	*a = AddMember(*cls, name, StemDoc(stem));
				if (a == nullptr)
					return false;
				a->m_ResultType = s32(result);
				a->m_CallFlags = kBound;
				if (!AddParam(*a, types.m_Int3, kStream) || !AddContextParam(*a, contextI, kStream, "ParticleContextI"))
					return false;
				SetHooks(*a, fold, reinterpret_cast<void*>(&_ShapeRewriteSampleFromPCoords), range, fixed);
				// AddOverload receives the class but no name, so it has to come right after the
				// AddMember it belongs to. The first overload is already complete at this point
				// and is not touched again.
				SCompilerFunctionDecl	*b = AddOverload(*cls);
				if (b == nullptr)
					return false;
				b->m_ResultType = s32(result);
				b->m_CallFlags = kRandom;
				// The random overload takes a RandContext in place of the coordinate. The particle
				// context stays last, as in every other declaration made here.
				if (!AddContextParam(*b, randomContext, kStream, "RandContext") || !AddContextParam(*b, contextI, kStream, "ParticleContextI"))
					return false;
				// Fold and range hooks are the same as for the explicit overload, because the way
				// the location is chosen does not alter the bounds of the result. Only the rewrite
				// hook differs.
				SetHooks(*b, fold, reinterpret_cast<void*>(&_ShapeDropContext2), range, fixed);
			}
		}

		// The properties.
		for (const SProperty &p : kProperties)
		{
			SCompilerFunctionDecl	*decl = AddMember(*cls, p.m_Name, p.m_Doc);
			if (decl == nullptr)
				return false;
			decl->m_ResultType = s32(types.OfBaseType(p.m_Result));
			decl->m_CallFlags = kBound;
			// The context is the only parameter. In these tables _ShapeDropContext1 goes with
			// declarations of one parameter and _ShapeDropContext2 with declarations of two, so
			// adding a parameter means choosing the rewrite hook again.
			if (!AddContextParam(*decl, contextI, kStream, "ParticleContextI"))
				return false;
			SetHooks(*decl, nullptr, reinterpret_cast<void*>(&_ShapeDropContext1), nullptr, p.m_Range);
		}

		// The location samplers.
		for (const SLocationSampler &l : kLocationSamplers)
		{
			SCompilerFunctionDecl	*decl = AddMember(*cls, l.m_Name, l.m_Doc);
			if (decl == nullptr)
				return false;
			decl->m_ResultType = s32(types.m_Int3);
			decl->m_CallFlags = kRandom;
			if (!AddContextParam(*decl, randomContext, kStream, "RandContext") || !AddContextParam(*decl, contextI, kStream, "ParticleContextI"))
				return false;
			// No range is given, as the meaning of the coordinates depends on the kind of location
			// sampled.
			SetHooks(*decl, nullptr, reinterpret_cast<void*>(&_ShapeDropContext2), nullptr, nullptr);
		}

		// The single functions.
		for (u32 i = 0; i < kSingleCount; ++i)
		{
			const SSingle			&f = Singles()[i];
			SCompilerFunctionDecl	*decl = AddMember(*cls, f.m_Name, f.m_Doc);
			if (decl == nullptr)
				return false;
			decl->m_ResultType = s32(types.OfBaseType(f.m_Result));
			decl->m_CallFlags = kBound;
			// Visits all five slots, whether used or not. For contains the first slot adds a
			// float3 and the other four are Param_None.
			for (u8 p : f.m_Params)
			{
				// Starts as true so that an empty slot, which reaches the default case, does not
				// count as a failure.
				bool	added = true;
				switch (p)
				{
				case Param_Int: added = AddParam(*decl, types.m_Int, kStream); break;
				case Param_Float: added = AddParam(*decl, types.m_Float, kStream); break;
				case Param_Float2: added = AddParam(*decl, types.m_Float2, kStream); break;
				case Param_Float3: added = AddParam(*decl, types.m_Float3, kStream); break;
				case Param_BoolTrue: added = AddBool(*decl, types, true, kStream); break;
				// Flags 0 instead of kStream: this option is declared without the stream
				// qualifier, unlike the bool before it.
				case Param_BoolOption: added = AddBool(*decl, types, false, 0); break;
				default: break;
				}
				if (!added)
					return false;
			}
			// Appended after the explicit parameters, so intersect ends up with six parameters and
			// contains with two.
			if (!AddContextParam(*decl, contextI, kStream, "ParticleContextI"))
				return false;
			SetHooks(*decl, f.m_Hooks[0], f.m_Hooks[1], f.m_Hooks[2], f.m_Hooks[3]);
		}
		return true;
	}
}
