// The scene group's declarations.
#include "ps_scripts_scene.h"
#include "ps_global_constants.h"
#include "scene_hooks.h"

#include "cp_type_library.h"

namespace Flarewisp
{
	namespace
	{
		using namespace BuiltinDecl;
		using namespace ParticleScript;

		// The ranges are handed to declarations by address, so they live at namespace scope and
		// outlast the calls that use them.
		const SValueRange	kUnitRange = FloatRange(-1.0f, 1.0f);
		// Infinity belongs to this range: a query that hits nothing reports an infinite distance.
		const SValueRange	kPositiveRange = FloatRange(0.0f, __builtin_inff());
		// Unlike kPositiveRange, this one is open at its upper end, so time is known to be finite.
		const SValueRange	kFiniteTimeRange = FloatRange(0.0f, __builtin_inff(), true, false);
		// The upper bound is the largest 32-bit signed integer.
		const SValueRange	kTickRange = IntRange(0, 2147483647);

		struct SSceneAxisBuiltin
		{
			const char			*m_Name;
			const SValueRange	*m_Range;
			u32					m_Axis;
			const char			*m_Help;
		};

// Builds one row, pasting `what` into the help by literal concatenation. The parameter `axis` is
// replaced after the scope operator, so Axis_Up becomes SceneHooks::Axis_Up, and "up direction"
// gives the help "Returns the scene's up direction."
#define QW_SCENE_AXIS(name, axis, what)	{ name, &kUnitRange, SceneHooks::axis, "Returns the scene's " what ".\nUse this function to make axis-independent effects." }
		const SSceneAxisBuiltin	g_SceneAxisBuiltins[] =
		{
			QW_SCENE_AXIS("axisSide", Axis_Side, "side axis"),
			QW_SCENE_AXIS("axisVertical", Axis_Vertical, "vertical axis"),
			QW_SCENE_AXIS("axisDepth", Axis_Depth, "depth axis"),
			QW_SCENE_AXIS("axisLeft", Axis_Left, "left direction"),
			QW_SCENE_AXIS("axisRight", Axis_Right, "right direction"),
			QW_SCENE_AXIS("axisDown", Axis_Down, "down direction"),
			QW_SCENE_AXIS("axisUp", Axis_Up, "up direction"),
			QW_SCENE_AXIS("axisBackward", Axis_Backward, "backward direction"),
			QW_SCENE_AXIS("axisForward", Axis_Forward, "forward direction"),
		};
#undef QW_SCENE_AXIS

		struct SSceneLODBuiltin
		{
			const SValueRange	*m_Range;
			const char			*m_Name;
			const char			*m_Help;
		};

		// The bias may be negative, while the two distances start at 0 and may be infinite.
		const SSceneLODBuiltin	g_SceneLODBuiltins[] =
		{
			{ &kUnitRange, "lodBias", "Returns the LOD bias of the current scene." },
			{ &kPositiveRange, "lodDistanceMin", "Returns the min LOD distance of the current scene." },
			{ &kPositiveRange, "lodDistanceMax", "Returns the max LOD distance of the current scene." },
		};

		struct SFloat3Keyword
		{
			const char	*m_Name;
			u32			m_Source;
		};
		// The number picks the parser's source axis system and runs parallel to the axisSystem
		// constants of DeclareConversions. Without a suffix, float3suf acts as the _rh form (0)
		// but float3sfu as the _lh form (3).
		const SFloat3Keyword	kFloat3Keywords[] =
		{
			{ "float3suf", 0 }, { "float3sfu", 3 }, { "float3suf_rh", 0 }, { "float3sfu_rh", 1 }, { "float3suf_lh", 2 }, { "float3sfu_lh", 3 },
		};

// A string literal, so that it can be pasted onto the end of other help texts. Its entries must
// agree with the axisSystem constants.
#define QW_AXIS_SYSTEMS	"<ul><li>`axisSystem.RHYUP` : Y-Up coordinate system, right-handed</li><li>`axisSystem.RHZUP` : Z-Up coordinate system, right-handed</li>" \
						"<li>`axisSystem.LHYUP` : Y-Up coordinate system, left-handed (Unity)</li><li>`axisSystem.LHZUP` : Z-Up coordinate system, left-handed (UE4)</li></ul>"

		// The letters in the query helps name parameters by position, so they must follow the
		// order in QueryParams.
		const char	kIntersectHelp[] =
			"Issues a scene raycast query at location `a`, towards direction `b`, as far as distance `c`.\n"
			"Optional parameter `d` is a trace mask, which defaults to 'true'. Passing 'false' will not perform the raycast for this particle, and the return value will be undefined.\n"
			"Optional parameter `e` is a collision filter (see `collisionFilter`), to tell the game-engine which parts of the scene should be tested.\n"
			"Returns a `float4` result containing the intersection normal in its `xyz` components, and the intersection distance in its `w` component.\n"
			"If the ray did not intersect anything, `infinity` is returned in `w`.";
		const char	kIntersectExtHelp[] =
			"Issues a scene raycast query at location `a`, towards direction `b`, as far as distance `c`.\n"
			"Optional parameter `d` is a trace mask, which defaults to 'true'. Passing 'false' will not perform the raycast for this particle, and the return value will be undefined.\n"
			"Optional parameter `e` is a collision filter (see `collisionFilter`), to tell the game-engine which parts of the scene should be tested.\n"
			"Returns an `int4` result containing packed intersection results.\n"
			"Use `scene.unpackNormal(r)`, `scene.unpackDist(r)`, and `scene.unpackSurfaceType(r)` to extract the data.\n"
			"If the ray did not intersect anything, `infinity` is returned by `scene.unpackDist(r)`.";
		// The radius takes the letter `d`, which shifts the trace mask to `e` and the collision
		// filter to `f`.
		const char	kSweepHelp[] =
			"Issues a sphere-sweep query at location `a`, towards direction `b`, as far as distance `c`, with a sphere radius `d`.\n"
			"Optional parameter `e` is a trace mask, which defaults to 'true'. Passing 'false' will not perform the sweep for this particle, and the return value will be undefined.\n"
			"Optional parameter `f` is a collision filter (see `collisionFilter`), to tell the game-engine which parts of the scene should be tested.\n"
			"Returns a `float4` result containing the intersection normal in its `xyz` components, and the intersection distance in its `w` component.\n"
			"If the ray did not intersect anything, `infinity` is returned in `w`.";
		const char	kSweepExtHelp[] =
			"Issues a sphere-sweep query at location `a`, towards direction `b`, as far as distance `c`, with a sphere radius `d`.\n"
			"Optional parameter `e` is a trace mask, which defaults to 'true'. Passing 'false' will not perform the sweep for this particle, and the return value will be undefined.\n"
			"Optional parameter `f` is a collision filter (see `collisionFilter`), to tell the game-engine which parts of the scene should be tested.\n"
			"Returns an `int4` result containing packed intersection results.\n"
			"Use `scene.unpackNormal(r)`, `scene.unpackDist(r)`, and `scene.unpackSurfaceType(r)` to extract the data.\n"
			"If the ray did not intersect anything, `infinity` is returned by `scene.unpackDist(r)`.";

		// Bundles what the steps below share. It holds references only, to locals of
		// DeclareSceneBuiltins and the scene namespace, so it must not be kept beyond that call.
		struct SSceneDecl
		{
			CDeclarer				&m_D;
			const STypes			&m_Types;
			CCompilerSymbolRegistry	&m_Scene;

			// Declares a function and attaches its fixed range; a null range is passed for results
			// without stated bounds. Returns null when the declaration fails, and the caller must
			// deal with that.
			SCompilerFunctionDecl	*Function(CCompilerSymbolRegistry &ns, const char *name, const char *help, u32 result, u32 properties, const SValueRange *range) const
			{
				SCompilerFunctionDecl	*decl = m_D.Function(ns, CStringView(name), help, result, properties);
				if (decl != nullptr)
					SetHook(*decl, Slot_FixedRange, range);
				return decl;
			}
			// Like Function, but the declaration also gets a builder that produces the code for
			// its calls.
			SCompilerFunctionDecl	*Built(CCompilerSymbolRegistry &ns, const char *name, const char *help, u32 result, u32 properties, const SValueRange *range,
										   FCompilerCallBuilder builder) const
			{
				SCompilerFunctionDecl	*decl = Function(ns, name, help, result, properties, range);
				if (decl != nullptr)
					decl->m_Builder = builder;
				return decl;
			}
			// Accepts a null declaration and reports failure for it. Callers can thus pass the
			// result of Function or Built straight on, and a failed declaration surfaces at its
			// first parameter.
			bool	Param(SCompilerFunctionDecl *decl, u32 type, u32 flags = kVarying, u32 semantics = 0, CCompilerASTNode *def = nullptr) const
			{
				return decl != nullptr && m_D.Param(*decl, type, flags, semantics, def);
			}
		};

		bool	DeclareTime(const SSceneDecl &d)
		{
			const STypes	&t = d.m_Types;
			if (!d.m_D.Variable(d.m_Scene, CStringView("time"), t.m_Float, 4, Rate_PerParticle, 2, &kFiniteTimeRange,
					"Time elapsed since the start of the simulation. This is usually since the start of the whole scene / level.\nSee also: effect.age()") ||
				!d.m_D.Variable(d.m_Scene, CStringView("dt"), t.m_Float, 4, Rate_PerParticle, 2, &kFiniteTimeRange,
					"Simulation timestep in seconds. This is the time elapsed since the last simulation frame.\n"
					"Prefer using the default `dt` template, or `dxdF(scene.time)`. Both will return the time elapsed since the last update at the specific update rate this simulation is running.\n"
					"With `dxdF(scene.time)`, sims running at a lower update rate will get the correct time since the last update frame."))
				return false;
			SCompilerFunctionDecl	*timeScale = d.Function(d.m_Scene, "timeScale",
				"Returns the simulation time-scale.\nIf the entire simulation runs in realtime, this value will be `== 1.0`.\n"
				"If the entire simulation runs in slow-motion, this value will be `< 1.0`.\nIf the entire simulation runs faster than realtime, this value will be `> 1.0`.",
				t.m_Float, Property_Foldable, &kFiniteTimeRange);
			// timeScale is a function that reads the scene through its context parameter, while
			// its neighbours are plain variables. The tick is declared per frame, unlike time and
			// dt, and only once timeScale has succeeded.
			return timeScale != nullptr && d.m_D.ContextParam(*timeScale, Context_Scene, kVarying) &&
				   d.m_D.Variable(d.m_Scene, CStringView("tickID"), t.m_Int, 4, Rate_PerFrame, 2, &kTickRange,
					   "Simulation tick ID (frame ID), number of simulation frames done since the start of the simulation. This is usually since the start of the whole scene / level.");
		}

		// An enumeration of the project's entries, when it lists some and the
		// type does not exist yet. Its first value (0 without entries) is returned.
		s32		DeclareProjectEnum(CDeclarer &d, u32 list, const char *typeName)
		{
			// The entries are a view into a shared list, so the lock is held until the last one
			// has been read.
			CCriticalSectionScope	scope(GlobalConstants::Lock());
			const TMemoryView<const SGlobalConstant>	entries = GlobalConstants::List(list);
			if (entries.Empty())
				return 0;
			// An existing type is left as it is, which keeps a second declaration from adding its
			// constants again.
			if (d.Type(CStringView(typeName)) == Compiler::kInvalidTypeId)
			{
				// A class that cannot be made leaves the enumeration out.
				if (CCompilerTypeClass *cls = d.TypeClass(CStringView(typeName)))
				{
					// An entry without a description passes null instead of an empty text.
					for (const SGlobalConstant &e : entries)
						d.ClassConstant(*cls, e.m_Name.View(), s32(e.m_Value), e.m_DescriptionText.Empty() ? nullptr : e.m_DescriptionText.Data());
				}
			}
			// The first value is returned even when the type already existed or could not be made.
			// With entries valued 5 and 7 the result is 5, which for collision filters becomes the
			// default argument of the queries.
			return s32(entries[0].m_Value);
		}

		// The hit position, direction, distance, [radius,] trace mask and
		// collision filter of a query, then the scene context.
		bool	QueryParams(const SSceneDecl &d, SCompilerFunctionDecl *decl, bool sweep, s32 collisionFilter)
		{
			const STypes	&t = d.m_Types;
			// The first Param call also rejects a null declaration, so the lines below may
			// dereference it.
			if (!d.Param(decl, t.m_Float3, kVarying, Semantics_WorldPosition) || !d.Param(decl, t.m_Float3, kVarying, Semantics_WorldVelocity) ||
				!d.Param(decl, t.m_Float) || (sweep && !d.Param(decl, t.m_Float)))
				return false;
			SetRuntimeUsage(*decl, 1);
			// A float4 result carries the normal in xyz and gets the semantics of a direction; the
			// packed int4 form gets none, as its lanes are not a vector.
			SetSemantics(*decl, decl->m_ResultType == s32(t.m_Float4) ? u32(Semantics_WorldVelocity) : 0u);
			// Mask and filter have defaults, so scripts may leave them out: the ray is then traced
			// with the project's first filter. The filter is declared without the varying flag,
			// and the scene context comes after all script arguments.
			return d.Param(decl, t.m_Bool, kVarying, 0, d.m_D.BoolNode(true)) && d.Param(decl, t.m_Int, 0, 0, d.m_D.IntNode(collisionFilter)) &&
				   d.m_D.ContextParam(*decl, Context_Scene, 0);
		}

		// Declares the ray and sphere queries, each in a plain and a packed form, and then the
		// functions that unpack the packed results.
		bool	DeclareQueries(const SSceneDecl &d, s32 collisionFilter)
		{
			const STypes	&t = d.m_Types;
			const u32		props = Property_Foldable | Property_VaryingResult;
			struct SQuery { const char *m_Name; const char *m_Help; bool m_Sweep; bool m_Packed; };
			const SQuery	queries[] =
			{
				{ "intersect", kIntersectHelp, false, false }, { "intersectExt", kIntersectExtHelp, false, true },
				{ "sweepSphere", kSweepHelp, true, false }, { "sweepSphereExt", kSweepExtHelp, true, true },
			};
			for (const SQuery &q : queries)
			{
				// The packed form has no range, since its integers hold encoded data and not the
				// normal and distance themselves.
				SCompilerFunctionDecl	*decl = d.Function(d.m_Scene, q.m_Name, q.m_Help, q.m_Packed ? t.m_Int4 : t.m_Float4, props,
														   q.m_Packed ? nullptr : &SceneHooks::QueryResultRange());
				if (decl == nullptr || !QueryParams(d, decl, q.m_Sweep, collisionFilter))
					return false;
				// Rays and sweeps need separate hooks because the radius moves the later operands:
				// the trace mask is operand 3 of a ray and operand 4 of a sweep. The plain and
				// packed forms share theirs.
				SetHookFn(*decl, Slot_Fold, q.m_Sweep ? &SceneHooks::FoldSweepNoTrace : &SceneHooks::FoldRaycastNoTrace);
				SetHookFn(*decl, Slot_Expand, q.m_Sweep ? &SceneHooks::RewriteSweep : &SceneHooks::RewriteIntersect);
			}
			SCompilerFunctionDecl	*normal = d.Built(d.m_Scene, "unpackNormal",
				"Extracts the intersection normal from the `int4` result of `scene.intersectExt()`.\nEquivalent to `scene.intersect(a, b, c, d).xyz`",
				t.m_Float3, props, &kUnitRange, SceneHooks::UnpackNormalBuilder());
			// This check also covers a failed declaration, so it has to come before the semantics
			// are set.
			if (!d.Param(normal, t.m_Int4))
				return false;
			SetSemantics(*normal, Semantics_WorldVelocity);
			SCompilerFunctionDecl	*dist = d.Built(d.m_Scene, "unpackDist",
				"Extracts the intersection distance from the `int4` result of `scene.intersectExt()`.\nEquivalent to `scene.intersect(a, b, c, d).w`",
				t.m_Float, props, &kPositiveRange, SceneHooks::UnpackDistBuilder());
			SCompilerFunctionDecl	*surface = d.Built(d.m_Scene, "unpackSurfaceType",
				"Extracts the intersection surface type from the `int4` result of `scene.intersectExt()`.\n"
				"The returned surface type can be tested against one of the surface types configured in the project settings (see `surfaceType`).",
				t.m_Int, props, nullptr, SceneHooks::UnpackSurfaceTypeBuilder());
			// Neither declaration was tested above; a null one fails here in Param.
			return d.Param(dist, t.m_Int4) && d.Param(surface, t.m_Int4);
		}

		// Declares the orientation constructors in two groups: those that accept vectors of any
		// length go through a builder, and the _norm ones are foldable functions that expect unit
		// vectors.
		bool	DeclareOrientationVectors(const SSceneDecl &d)
		{
			const STypes	&t = d.m_Types;
			const u32		norm = Property_Foldable | Property_VaryingResult;
			// m_Forward is the index given to OrientationToNormBuilder, from 0 to 3; -1 marks a
			// row without a builder. m_Arity is the number of float3 parameters.
			struct SBuilderRow { const char *m_Name; const char *m_Help; u32 m_Arity; s32 m_Forward; };
			const SBuilderRow	rows[] =
			{
				{ "orientation_f", "Returns an orientation whose forward axis is `a`. `a` does not need to be a unit vector.", 1, 0 },
				{ "orientation_f_norm", "Returns an orientation whose forward axis is the unit vector `a`.", 1, -1 },
				{ "orientation_u", "Returns an orientation whose up axis is `a`. `a` does not need to be a unit vector.", 1, 1 },
				{ "orientation_u_norm", "Returns an orientation whose up axis is the unit vector `a`.", 1, -1 },
				{ "orientation_fu", "Returns an orientation whose forward axis is `a` and whose up axis is `b`. The vectors do not need to be unit vectors.", 2, 2 },
				{ "orientation_fs", "Returns an orientation whose forward axis is `a` and whose side axis is `b`. The vectors do not need to be unit vectors.", 2, 3 },
				{ "orientation_fu_norm", "Returns an orientation whose forward axis is the unit vector `a` and whose up axis is the unit vector `b`.", 2, -1 },
				{ "orientation_fs_norm", "Returns an orientation whose forward axis is the unit vector `a` and whose side axis is the unit vector `b`.", 2, -1 },
			};
			for (const SBuilderRow &row : rows)
			{
				// For example, orientation_fu has index 2 and arity 2, so it is built with
				// OrientationToNormBuilder(2) and takes two vectors, while orientation_fu_norm
				// takes the same two without a builder.
				SCompilerFunctionDecl	*decl = row.m_Forward >= 0 ?
					d.Built(d.m_Scene, row.m_Name, row.m_Help, t.m_Orientation, 0, &kUnitRange, SceneHooks::OrientationToNormBuilder(u32(row.m_Forward))) :
					d.Function(d.m_Scene, row.m_Name, row.m_Help, t.m_Orientation, norm, &kUnitRange);
				for (u32 i = 0; i < row.m_Arity; ++i)
				{
					if (!d.Param(decl, t.m_Float3))
						return false;
				}
				if (decl == nullptr)
					return false;
			}
			return true;
		}

		// Declares each angle function once per namespace, with the angle unit fixed by the
		// namespace. The array must hold the scene, degrees and radians namespaces in that order.
		bool	DeclareAngleFunctions(const SSceneDecl &d, CCompilerSymbolRegistry *const namespaces[3])
		{
			const STypes	&t = d.m_Types;
			// Functions directly in the scene namespace work in degrees, just like those in its
			// degrees namespace. The flag also indexes the help pairs: false selects the radians
			// text at 0, true the degrees text at 1.
			const bool		degrees[3] = { true, true, false };
			const char		*aaHelp[2] = { "Returns an orientation rotating by the angle `b`, in radians, around the axis `a`.",
										   "Returns an orientation rotating by the angle `b`, in degrees, around the axis `a`." };
			const char		*eaHelp[2] = { "Returns an orientation from the Euler angles `a`, in radians.", "Returns an orientation from the Euler angles `a`, in degrees." };
			const char		*feHelp[2] = { "Returns the `float3` Euler angles of the orientation `a`, in radians.", "Returns the `float3` Euler angles of the orientation `a`, in degrees." };
			for (u32 n = 0; n < 3; ++n)
			{
				SCompilerFunctionDecl	*aa = d.Built(*namespaces[n], "orientation_aa", aaHelp[degrees[n]], t.m_Orientation, 0, nullptr, SceneHooks::AxisAngleBuilder(degrees[n]));
				if (!d.Param(aa, t.m_Float3) || !d.Param(aa, t.m_Float))
					return false;
			}
			for (u32 n = 0; n < 3; ++n)
			{
				// Two overloads share this name: one takes the three angles as a float3, the other
				// as separate floats. The builder's first argument tells it which operands to
				// expect.
				SCompilerFunctionDecl	*vector = d.Built(*namespaces[n], "orientation_ea", eaHelp[degrees[n]], t.m_Orientation, 0, &kUnitRange, SceneHooks::EulerBuilder(true, degrees[n]));
				if (!d.Param(vector, t.m_Float3))
					return false;
				SCompilerFunctionDecl	*scalars = d.Built(*namespaces[n], "orientation_ea", eaHelp[degrees[n]], t.m_Orientation, 0, &kUnitRange, SceneHooks::EulerBuilder(false, degrees[n]));
				if (!d.Param(scalars, t.m_Float) || !d.Param(scalars, t.m_Float) || !d.Param(scalars, t.m_Float))
					return false;
			}
			for (u32 n = 0; n < 3; ++n)
			{
				// No range is given: the result is a set of angles, so the unit range of the
				// orientations would not fit.
				SCompilerFunctionDecl	*fe = d.Built(*namespaces[n], "ea_from_orientation", feHelp[degrees[n]], t.m_Float3, 0, nullptr, SceneHooks::EulerFromOrientationBuilder(degrees[n]));
				if (!d.Param(fe, t.m_Orientation))
					return false;
			}
			return true;
		}

		bool	DeclareFrame(const SSceneDecl &d)
		{
			const STypes	&t = d.m_Types;
			for (const SSceneAxisBuiltin &row : g_SceneAxisBuiltins)
			{
				// These functions have no parameters, so no Param call would catch a failed
				// declaration and the null test is made here.
				if (d.Built(d.m_Scene, row.m_Name, row.m_Help, t.m_Float3, Property_Foldable, row.m_Range, SceneHooks::AxisBuilder(row.m_Axis)) == nullptr)
					return false;
			}
			return d.Built(d.m_Scene, "isRight", "Returns `true` if the scene's axis system is right-handed, `false` otherwise.", t.m_Bool, Property_Foldable, nullptr,
						   SceneHooks::IsRightBuilder()) != nullptr &&
				   d.Built(d.m_Scene, "isRightSign", "Returns `1.0` if the scene's axis system is right-handed, `-1.0` otherwise.", t.m_Float, Property_Foldable, nullptr,
						   SceneHooks::IsRightSignBuilder()) != nullptr;
		}

		bool	DeclareConversions(const SSceneDecl &d)
		{
			const STypes	&t = d.m_Types;
			// If the class cannot be made its named constants are left out, yet the functions
			// below are still declared, as they take the axis system as a plain int.
			if (CCompilerTypeClass *axisSystem = d.m_D.TypeClass(CStringView("axisSystem")))
			{
				d.m_D.ClassConstant(*axisSystem, CStringView("RHYUP"), 0, "Y-Up coordinate system, right-handed");
				d.m_D.ClassConstant(*axisSystem, CStringView("RHZUP"), 1, "Z-Up coordinate system, right-handed");
				d.m_D.ClassConstant(*axisSystem, CStringView("LHYUP"), 2, "Y-Up coordinate system, left-handed (Unity)");
				d.m_D.ClassConstant(*axisSystem, CStringView("LHZUP"), 3, "Z-Up coordinate system, left-handed (UE4)");
			}
			if (d.Built(d.m_Scene, "coordinateSystem", "Returns the scene's coordinate system. Can be one of the following values:" QW_AXIS_SYSTEMS, t.m_Int,
						Property_Foldable, nullptr, SceneHooks::CoordinateSystemBuilder()) == nullptr)
				return false;
			// Both arrays are indexed by f, so text 0 must describe convert and text 1 convert_u.
			const char	*help[2] =
			{
				"Converts vector `a` from axis-system `b` to axis-system `c`\nMight change the sign of some of the input vector's components depending on the handedness of the two axis systems.\n"
				"`b` and `c` can be one of the following values:" QW_AXIS_SYSTEMS,
				"Converts vector `a` from axis-system `b` to axis-system `c`\nIgnores handedness flips, will never change the signs of the input vector's components.\n"
				"`b` and `c` can be one of the following values:" QW_AXIS_SYSTEMS,
			};
			const char	*names[2] = { "convert", "convert_u" };
			for (u32 f = 0; f < 2; ++f)
			{
				// Each name gets a float3 and an int3 overload, which makes four declarations in
				// all. The result has the type of the vector passed in.
				for (u32 type : { t.m_Float3, t.m_Int3 })
				{
					SCompilerFunctionDecl	*decl = d.Function(d.m_Scene, names[f], help[f], type, Property_Foldable | Property_VaryingResult, nullptr);
					// The two axis systems are declared without the varying flag, unlike the
					// vector.
					if (!d.Param(decl, type) || !d.Param(decl, t.m_Int, 0) || !d.Param(decl, t.m_Int, 0))
						return false;
					// The flag is true for convert, which may change signs when handedness
					// differs, and false for convert_u, which keeps them.
					SetHookFn(*decl, Slot_Expand, SceneHooks::ConvertExpansion(f == 0));
					SetAliasArgument(*decl, 0);
				}
			}
			return true;
		}
#undef QW_AXIS_SYSTEMS

		// These values are read from the scene at run time through the context parameter, whereas
		// the axis functions of DeclareFrame take none and rely on builders.
		bool	DeclareLevelOfDetail(const SSceneDecl &d)
		{
			for (const SSceneLODBuiltin &row : g_SceneLODBuiltins)
			{
				SCompilerFunctionDecl	*decl = d.Function(d.m_Scene, row.m_Name, row.m_Help, d.m_Types.m_Float, Property_Foldable | Property_ReadOnlyObject, row.m_Range);
				if (decl == nullptr || !d.m_D.ContextParam(*decl, Context_Scene, kVarying))
					return false;
			}
			return true;
		}
	}

	namespace ParticleScript
	{
		// Declares the whole scene group and returns false if some required part fails. Nothing is
		// rolled back, so the parts declared before a failure remain in the registry.
		bool	DeclareSceneBuiltins(SCompilerEnvironment &environment)
		{
			if (environment.m_RootRegistry == nullptr || environment.m_TypeLibrary == nullptr)
				return false;
			CDeclarer	declarer(environment);
			CCompilerSymbolRegistry	*scene = declarer.CreateNamespace(*environment.m_RootRegistry, CStringView("scene"), "Contains scene related functions");
			// A missing scene namespace leaves both of these null, so the one test below covers
			// all three and `scene` may be dereferenced after it.
			CCompilerSymbolRegistry	*degrees = scene != nullptr ? declarer.CreateNamespace(*scene, CStringView("degrees"), "Contains versions of functions expecting angles as degrees") : nullptr;
			CCompilerSymbolRegistry	*radians = scene != nullptr ? declarer.CreateNamespace(*scene, CStringView("radians"), "Contains versions of functions expecting angles as radians") : nullptr;
			if (degrees == nullptr || radians == nullptr)
				return false;
			const STypes	types(*environment.m_TypeLibrary);
			const SSceneDecl	d{ declarer, types, *scene };
			if (!DeclareTime(d))
				return false;
			// The surface types only need to exist for scripts to name, so the returned value is
			// dropped.
			DeclareProjectEnum(declarer, GlobalConstants::List_SurfaceTypes, "surfaceType");
			// Must come before DeclareQueries, which uses the value as the default of the filter
			// parameter.
			const s32	collisionFilter = DeclareProjectEnum(declarer, GlobalConstants::List_CollisionFilters, "collisionFilter");
			// The order has to match the degrees table in DeclareAngleFunctions; swapping the last
			// two would give each namespace the other's unit.
			CCompilerSymbolRegistry	*const angleNamespaces[3] = { scene, degrees, radians };
			if (!DeclareQueries(d, collisionFilter) || !DeclareOrientationVectors(d) || !DeclareAngleFunctions(d, angleNamespaces) || !DeclareFrame(d))
				return false;
			// A keyword that cannot be registered fails the group but stops nothing.
			bool	keywords = true;
			// The compound assignment does not short-circuit, so every keyword is tried even after
			// one has failed.
			for (const SFloat3Keyword &k : kFloat3Keywords)
				keywords &= RegisterParseHandler(environment, CStringView(k.m_Name), true, SceneHooks::Float3Parser(k.m_Source));
			// The keyword result is tested last, so that a failed keyword does not keep the
			// conversions and the level of detail functions from being declared.
			return DeclareConversions(d) && DeclareLevelOfDetail(d) && keywords;
		}
	}
}
