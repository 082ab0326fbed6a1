// The view namespace: its declarations, the degenerate visibility rewrites
// and the derivative of the camera position.
#include "ps_scripts_view.h"
#include "../scripts_builtins/builtins_decl.h"

#include "cp_intrinsic_signatures.h"

namespace Flarewisp
{
	namespace
	{
		using namespace BuiltinDecl;
		using namespace ParticleScript;
		using namespace Compiler::IR;

		constexpr u32	kViewUsage = 8;		// the scene's cameras
		// The default for the functions declared through SViewDecl::Function. ViewIsVisiblePoint
		// and the derivative signature repeat it, so a change here reaches all three together.
		constexpr u32	kViewProperties = Property_Foldable | Property_VaryingResult;

		// The ranges are handed to declarations by address, which is why they are namespace-scope
		// objects and not temporaries at each call.
		const SValueRange	kAxisRange = FloatRange(-1.0f, 1.0f);
		// Infinity belongs to the range because it is the documented distance when no camera is
		// registered.
		const SValueRange	kDistanceRange = FloatRange(0.0f, __builtin_inff());
		const SValueRange	kCountRange = IntRange(0, 2147483647);
		// Starts at -1, the documented index for a scene without cameras; a lower bound of 0 would
		// let the optimiser remove a script's test for it.
		const SValueRange	kClosestRange = IntRange(-1, 2147483647);
		// The upper bound is the float nearest to pi, which lies slightly above pi itself.
		const SValueRange	kAngleRange = FloatRange(0.0f, 3.14159274f, false, false);
		// The lower bound of 1 matches the int2(1,1) given without cameras and keeps the height,
		// the divisor of the aspect ratio, away from zero.
		const SValueRange	kResolutionRange = IntRange(1, 32768);
		// Follows from kResolutionRange: the smallest ratio is 1 / 32768 = 3.0517578125e-05 and
		// the largest is 32768 / 1. Change the two ranges together.
		const SValueRange	kAspectRange = FloatRange(3.0517578125e-05f, 32768.0f);

		// One row for each float3 function that takes only the optional camera. A null m_Range
		// means that the result has no fixed range.
		struct SViewVectorFunction
		{
			const char			*m_Name;
			u32					m_Semantics;
			const SValueRange	*m_Range;
			const char			*m_Help;
		};

// The help macros expand to string literals that the compiler joins with their neighbours, so they
// work only next to another literal, without a comma.
#define QW_VIEW_DEFAULT_CAMERA	"\nIf `a` is not specified, uses the default camera."
// Builds the row of an axis function. The components of a direction stay within -1 to 1, so these
// rows share kAxisRange.
#define QW_VIEW_AXIS(name, what, scene)	{ name, Semantics_WorldDirection, &kAxisRange, "Returns the " what " of camera at index `a`." QW_VIEW_DEFAULT_CAMERA \
										  "\nIf no cameras are registered, returns `scene." scene "()`." }
		// DeclareCameraQueries walks this table, so a new camera vector needs only a row. Position
		// and velocity have no range, as their components are not bounded; position can even be
		// infinite.
		const SViewVectorFunction	kViewVectorFunctions[] =
		{
			{ "position", Semantics_WorldPosition, nullptr, "Returns the position of camera at index `a`." QW_VIEW_DEFAULT_CAMERA "\nIf no cameras are registered, returns `float3(infinity)`." },
			{ "velocity", Semantics_WorldVelocity, nullptr, "Returns the velocity of camera at index `a`." QW_VIEW_DEFAULT_CAMERA "\nIf no cameras are registered, returns `float3(0)`." },
			QW_VIEW_AXIS("axisSide", "side axis", "axisSide"),
			QW_VIEW_AXIS("axisVertical", "vertical axis", "axisVertical"),
			QW_VIEW_AXIS("axisDepth", "depth axis", "axisDepth"),
			QW_VIEW_AXIS("axisLeft", "left direction", "axisLeft"),
			QW_VIEW_AXIS("axisRight", "right direction", "axisRight"),
			QW_VIEW_AXIS("axisDown", "down direction", "axisDown"),
			QW_VIEW_AXIS("axisUp", "up direction", "axisUp"),
			QW_VIEW_AXIS("axisBackward", "backward direction", "axisBackward"),
			QW_VIEW_AXIS("axisForward", "forward direction", "axisForward"),
			{ "direction", Semantics_WorldDirection, &kAxisRange,
			  "Returns the view vector of camera at index `a`." QW_VIEW_DEFAULT_CAMERA "\nreturns `view.axisForward()` for Right-handed Y-Up and Left-handed Z-Up coordinate systems,\n"
			  "and `-view.axisForward()` for Right-handed Z-Up and Left-handed Y-Up coordinate systems." },
		};
#undef QW_VIEW_AXIS

#define QW_VIEW_PLANES	"\nOrder of the planes indices :<ul>\n<li>`0` Plane Left</li>\n<li>`1` Plane Right</li>\n<li>`2` Plane Top</li>\n<li>`3` Plane Bottom</li>\n<li>`4` Plane Near</li>\n<li>`5` Plane Far</li></ul>\n"

		// The point test the degenerate sphere and box tests become: found, or
		// added as the declaration would have lowered it.
		u32		ViewIsVisiblePoint(CCompilerIR &ir)
		{
			// Types, flags and usage have to agree with the declaration of isVisiblePoint in
			// DeclareVisibility. If they drift apart, the lookup below misses the declared
			// function and a second record with the same name is added.
			SCompilerIRExternalFunction	record;
			record.m_Name = CStringId("view.isVisiblePoint");
			record.m_ReturnType = BaseType_Bool;
			record.m_Flags = kViewProperties;
			record.m_Words[1] = kViewUsage;
			SCompilerIRExternalArg	args[3];
			args[0].m_Type = BaseType_Float3;
			args[0].m_TypeName = CStringId("float3");
			args[0].m_Flags = kVarying;
			args[1].m_Type = BaseType_Int;
			args[1].m_TypeName = CStringId("int");
			args[1].m_Flags = kVarying;
			args[2].m_Type = BaseType_Class;
			args[2].m_TypeName = CStringId("SceneCtx");
			args[2].m_Flags = kVarying;
			for (const SCompilerIRExternalArg &a : args)
			{
				// A failed append gives the same kInvalidIndex as a failed add, and ToPointTest
				// then leaves the call as it was.
				if (record.m_Arguments.PushBack(a) == kInvalidIndex)
					return kInvalidIndex;
			}
			// Searching first lets repeated rewrites share one record in the module.
			const u32	found = ir.FindExternalFunction(record);
			return found != kInvalidIndex ? found : ir.AddExternalFunction(record);
		}

		// Drops operand `dropped` of the call and points it at the point test.
		bool	ToPointTest(CCompilerIRFunctionEditor &editor, u32 position, CCompilerIR *ir, u32 dropped)
		{
			if (ir == nullptr)
				return false;
			// The target is obtained before the call is touched, so a failure here leaves the
			// original test whole.
			const u32	point = ViewIsVisiblePoint(*ir);
			if (point == kInvalidIndex)
				return false;
			SOp_Generic	&op = editor.Function()->At(position);
			// The operands must line up with the point test's three arguments. For a sphere,
			// (center, radius, camera, context) without operand 1 becomes (center, camera,
			// context).
			RemoveOperand(op, dropped);
			Retarget(op, *ir, point);
			return true;
		}

		// A box whose two corners are the same register has no extent, so testing one corner gives
		// the same answer with less work.
		bool	RewriteIsVisibleBox(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			const SOp_Generic	&op = editor.Function()->At(position);
			// The two corners, the camera index and the scene context. An omitted camera has been
			// given its default by the declaration, so it still counts.
			if (op.OperandCount() != 4)
				return false;
			// One register (after the merges of earlier stages): equal values in
			// two registers are not looked for.
			const CRegID	a = editor.ResolveRegister(op.Operand(0));
			// Validity is tested first, because two registers that fail to resolve would otherwise
			// compare equal and pass for one corner.
			if (!a.Valid() || a != editor.ResolveRegister(op.Operand(1)))
				return false;
			// Uses the module passed in, or the editor's own when there is none; ToPointTest
			// refuses if both are null. Operand 1 is the second corner, a copy of the one that
			// stays.
			return ToPointTest(editor, position, ir != nullptr ? ir : editor.IR(), 1);
		}

		// A sphere of radius zero is its center, so the point test answers the same question. The
		// radius must be a constant, since a value known only at run time cannot be shown to be
		// zero.
		bool	RewriteIsVisibleSphere(CCompilerIRFunctionEditor &editor, const SIROptimizerOptions &, u32 position, CCompilerIR *ir)
		{
			const SOp_Generic	&op = editor.Function()->At(position);
			if (op.OperandCount() != 4)
				return false;
			const SCompilerIRConstant	*radius = ConstantOf(editor, op.Operand(1));
			// +0.0 and -0.0 only: a NaN radius keeps the sphere test.
			if (radius == nullptr || (radius->m_Lanes[0] & 0x7FFFFFFFu) != 0)
				return false;
			return ToPointTest(editor, position, ir != nullptr ? ir : editor.IR(), 1);
		}

		// Bundles what each view declaration needs. The helpers accept a null declaration and
		// answer false, so a caller can chain them and check only the end result. The members are
		// references: the object must not outlive the declarer, types and namespace it was built
		// from.
		struct SViewDecl
		{
			CDeclarer				&m_D;
			const STypes			&m_Types;
			CCompilerSymbolRegistry	&m_View;

			// Creates the function and gives it the shared camera usage. Parameters are added
			// afterwards by the caller, in script order. A null `range` is passed on for results
			// without fixed bounds.
			SCompilerFunctionDecl	*Function(const char *name, const char *help, u32 result, u32 semantics, const SValueRange *range, u32 properties = kViewProperties) const
			{
				SCompilerFunctionDecl	*decl = m_D.Function(m_View, CStringView(name), help, result, properties);
				if (decl == nullptr)
					return nullptr;
				SetSemantics(*decl, semantics);
				SetRuntimeUsage(*decl, kViewUsage);
				SetHook(*decl, Slot_FixedRange, range);
				return decl;
			}
			// Semantics come before flags here, but after them in the declarer's own Param. A
			// caller that changes only the flags must still pass the semantics, as the rank of
			// closest does.
			bool	Param(SCompilerFunctionDecl *decl, u32 type, u32 semantics = 0, u32 flags = kVarying) const
			{
				return decl != nullptr && m_D.Param(*decl, type, flags, semantics);
			}
			// The optional camera index and the scene context.
			bool	CameraAndContext(SCompilerFunctionDecl *decl) const
			{
				// The default of 0 is what makes the camera optional: a call without an index uses
				// camera 0. The context has to come last, after the parameters a script can write.
				return decl != nullptr && m_D.Param(*decl, m_Types.m_Int, kVarying, 0, IntConstant(m_Types, 0)) && Context(decl);
			}
			bool	Context(SCompilerFunctionDecl *decl) const
			{
				return decl != nullptr && m_D.ContextParam(*decl, Context_Scene, 0);
			}
			// A function of the optional camera alone.
			bool	OfCamera(const char *name, const char *help, u32 result, u32 semantics, const SValueRange *range) const
			{
				// If the function could not be created, the null passes through CameraAndContext
				// and comes out as false.
				return CameraAndContext(Function(name, help, result, semantics, range));
			}
		};

		// Declares the queries on the set of cameras, then the table of camera vectors. It stops
		// at the first failure.
		bool	DeclareCameraQueries(const SViewDecl &d)
		{
			const STypes	&t = d.m_Types;
			const char	*distanceHelp = "Returns the distance to the camera at index `a`.\nIf `a` is not specified, returns the distance of the closest camera in the scene visible to the VFX system.\nIf no cameras are registered, returns `infinity`";
			const char	*closestHelp = "Returns the index of the closest camera to `a` visible to the VFX system.\n"
									   "If `b` is specified, returns the index of the `b`-th closest camera: passing 3 returns the index of the third-closest camera.\n"
									   "If no cameras are registered, returns `-1`";
			// Two overloads are needed because leaving out the index means the closest camera, not
			// camera 0. A default value, as CameraAndContext uses, would give the wrong meaning.
			SCompilerFunctionDecl	*distance = d.Function("distance", distanceHelp, t.m_Float, 0, &kDistanceRange);
			if (!d.Param(distance, t.m_Float3, Semantics_WorldPosition) || !d.Context(distance))
				return false;
			// The same name again, now with an explicit index that has no default, so the number
			// of arguments decides between the overloads.
			distance = d.Function("distance", distanceHelp, t.m_Float, 0, &kDistanceRange);
			if (!d.Param(distance, t.m_Float3, Semantics_WorldPosition) || !d.Param(distance, t.m_Int) || !d.Context(distance))
				return false;
			// Split like distance: the first form takes only a position, the second adds the rank.
			SCompilerFunctionDecl	*closest = d.Function("closest", closestHelp, t.m_Int, 0, &kClosestRange);
			if (!d.Param(closest, t.m_Float3, Semantics_WorldPosition) || !d.Context(closest))
				return false;
			closest = d.Function("closest", closestHelp, t.m_Int, 0, &kClosestRange);
			// The rank is at most per-frame.
			if (!d.Param(closest, t.m_Float3, Semantics_WorldPosition) || !d.Param(closest, t.m_Int, 0, 0) || !d.Context(closest))
				return false;
			// Takes no position or camera, so its result is the same for every particle; it
			// therefore drops Property_VaryingResult and keeps only the foldable flag.
			if (!d.Context(d.Function("count", "Returns the number of cameras visible to the VFX system.\nIf no cameras are registered, returns `0`.",
									  t.m_Int, 0, &kCountRange, Property_Foldable)))
				return false;
			if (!d.OfCamera("lodBias", "Returns the LOD bias of camera at index `a`." QW_VIEW_DEFAULT_CAMERA "\nIf no cameras are registered, returns `0.0`.",
							t.m_Float, 0, &kAxisRange))
				return false;
			// The table supplies name, help, semantics and range; the return type is float3 for
			// each row.
			for (const SViewVectorFunction &row : kViewVectorFunctions)
			{
				if (!d.OfCamera(row.m_Name, row.m_Help, t.m_Float3, row.m_Semantics, row.m_Range))
					return false;
			}
			return true;
		}

		// Declares the properties of a single camera, each taking just the optional index. The &&
		// chain stops at the first function that fails.
		bool	DeclareCameraProperties(const SViewDecl &d)
		{
			const STypes	&t = d.m_Types;
			return d.OfCamera("orientation", "Returns the orientation of camera at index `a`." QW_VIEW_DEFAULT_CAMERA "\nIf no cameras are registered, returns the identity orientation.",
							  t.m_Orientation, Semantics_WorldDirection, &kAxisRange) &&
				   d.OfCamera("resolution", "Returns the viewport resolution in pixels of camera at index `a`." QW_VIEW_DEFAULT_CAMERA
							  "\nFor example, a 1920x1024 viewport returns `int2(1920,1024)`.\nIf no cameras are registered, returns `int2(1,1)`.",
							  t.m_Int2, 0, &kResolutionRange) &&
				   d.OfCamera("aspect", "Returns the aspect ratio of camera at index `a`: `view.resolution(a).x / float(view.resolution(a).y);`" QW_VIEW_DEFAULT_CAMERA
							  "\nIf no cameras are registered, returns `1.0`.", t.m_Float, 0, &kAspectRange) &&
				   d.OfCamera("fov", "Returns the field of view in radians of camera at index `a`: the larger of the horizontal and vertical angles." QW_VIEW_DEFAULT_CAMERA
							  "\nIf no cameras are registered, returns `pi/2`.", t.m_Float, 0, &kAngleRange) &&
				   d.OfCamera("fovHorizontal", "Returns the horizontal field of view in radians of camera at index `a`." QW_VIEW_DEFAULT_CAMERA
							  "\nIf no cameras are registered, returns `pi/2`.", t.m_Float, 0, &kAngleRange) &&
				   d.OfCamera("fovVertical", "Returns the vertical field of view in radians of camera at index `a`." QW_VIEW_DEFAULT_CAMERA
							  "\nIf no cameras are registered, returns `pi/2`.", t.m_Float, 0, &kAngleRange);
		}

		// Declares the conversions between world space and screen space. Only the world-space side
		// carries semantics: normalized device, screen and clip coordinates are not positions in
		// the scene and must not be marked as such.
		bool	DeclareProjections(const SViewDecl &d)
		{
			const STypes	&t = d.m_Types;
			// The input is left without semantics because it is in device coordinates, while the
			// result is marked as a world position.
			SCompilerFunctionDecl	*unproject = d.Function("unproject",
				"Returns the world-space position un-projected from the normalized device coordinates `a` by camera at index `b`.\nIf `b` is not specified, uses the default camera.\nIf no cameras are registered, returns `float3(0,0,0)`.",
				t.m_Float3, Semantics_WorldPosition, nullptr);
			if (!d.Param(unproject, t.m_Float3) || !d.CameraAndContext(unproject))
				return false;
			SCompilerFunctionDecl	*axis = d.Function("unprojectedAxis",
				"Returns the normalized world-space axis of the ray from the origin of camera at index `b` through the screen-space coordinates `a`.\nIf `b` is not specified, uses the default camera.\nIf no cameras are registered, returns `float3(infinity)`.",
				t.m_Float3, Semantics_WorldVelocity, nullptr);
			// Two components are enough here: a ray through the screen has no depth to choose,
			// unlike the float3 taken by unproject.
			if (!d.Param(axis, t.m_Float2) || !d.CameraAndContext(axis))
				return false;
			// The reverse of unproject: the world-position semantics move to the parameter and the
			// result has none.
			SCompilerFunctionDecl	*project = d.Function("project",
				"Returns the normalized device coordinates (after the perspective divide) of the world-space position `a` projected by camera at index `b`.\nIf `b` is not specified, uses the default camera.\nIf no cameras are registered, returns `float3(0,0,0)`.",
				t.m_Float3, 0, nullptr);
			if (!d.Param(project, t.m_Float3, Semantics_WorldPosition) || !d.CameraAndContext(project))
				return false;
			// Returns four components because the perspective divide has not been done, so w must
			// reach the script.
			SCompilerFunctionDecl	*projectW = d.Function("projectW",
				"Returns the clip-space projection (before the perspective divide) of the world-space position `a` by camera at index `b`.\nIf `b` is not specified, uses the default camera.\nIf no cameras are registered, returns `float4(0,0,0,0)`.",
				t.m_Float4, 0, nullptr);
			return d.Param(projectW, t.m_Float3, Semantics_WorldPosition) && d.CameraAndContext(projectW);
		}

		// Declares a whole-frustum test and a single-plane test for points, spheres and boxes.
		// Only the whole-frustum sphere and box tests get a rewrite hook, as the point test they
		// can become has no plane index.
		bool	DeclareVisibility(const SViewDecl &d)
		{
			const STypes	&t = d.m_Types;
			// This declaration is the target of both rewrites. A change to its parameters, flags
			// or usage has to be repeated in ViewIsVisiblePoint.
			SCompilerFunctionDecl	*point = d.Function("isVisiblePoint",
				"Returns true when `a` is visible from the view frustrum of the camera at index `b`.\nIf `b` is not specified, uses the default camera.\nIf no cameras are registered, returns `false`.",
				t.m_Bool, 0, nullptr);
			if (!d.Param(point, t.m_Float3, Semantics_WorldPosition) || !d.CameraAndContext(point))
				return false;
			SCompilerFunctionDecl	*pointPlane = d.Function("isPointOutsidePlane",
				"Returns true when `a` is outside of the plane of index `b` from the view frustrum of the camera at index `c`.\nIf `c` is not specified, uses the default camera.\nIf no cameras are registered, returns `true`." QW_VIEW_PLANES,
				t.m_Bool, 0, nullptr);
			if (!d.Param(pointPlane, t.m_Float3, Semantics_WorldPosition) || !d.Param(pointPlane, t.m_Int) || !d.CameraAndContext(pointPlane))
				return false;
			SCompilerFunctionDecl	*sphere = d.Function("isVisibleSphere",
				"Returns true when the sphere of center `a` and radius `b` is visible from the view frustrum of the camera at index `c`.\nIf `c` is not specified, uses the default camera.\nIf no cameras are registered, returns `false`.",
				t.m_Bool, 0, nullptr);
			// The radius has to stay the second parameter: RewriteIsVisibleSphere reads operand 1
			// as the radius and removes it. Its scale semantics mark it as a length, not a
			// position.
			if (!d.Param(sphere, t.m_Float3, Semantics_WorldPosition) || !d.Param(sphere, t.m_Float, kSemanticsScale) || !d.CameraAndContext(sphere))
				return false;
			// Set only after all parameters were added, so a declaration that failed halfway is
			// never given the hook.
			SetHookFn(*sphere, Slot_Expand, &RewriteIsVisibleSphere);
			SCompilerFunctionDecl	*spherePlane = d.Function("isSphereOutsidePlane",
				"Returns true when the sphere of center `a` and radius `b` is outside of the plane of index `c` from the view frustrum of the camera at index `d`.\nIf `d` is not specified, uses the default camera.\nIf no cameras are registered, returns `true`." QW_VIEW_PLANES,
				t.m_Bool, 0, nullptr);
			// The plane index comes before the camera because the camera has a default and can be
			// left out, while the plane must be written.
			if (!d.Param(spherePlane, t.m_Float3, Semantics_WorldPosition) || !d.Param(spherePlane, t.m_Float, kSemanticsScale) ||
				!d.Param(spherePlane, t.m_Int) || !d.CameraAndContext(spherePlane))
				return false;
			SCompilerFunctionDecl	*box = d.Function("isVisibleBox",
				"Returns true when the axis-aligned box of corners `a` and `b` is visible from the view frustrum of the camera at index `c`.\nIf `c` is not specified, uses the default camera.\nIf no cameras are registered, returns `false`.",
				t.m_Bool, 0, nullptr);
			// RewriteIsVisibleBox expects the corners as operands 0 and 1, so nothing may be put
			// before or between them.
			if (!d.Param(box, t.m_Float3, Semantics_WorldPosition) || !d.Param(box, t.m_Float3, Semantics_WorldPosition) || !d.CameraAndContext(box))
				return false;
			SetHookFn(*box, Slot_Expand, &RewriteIsVisibleBox);
			SCompilerFunctionDecl	*boxPlane = d.Function("isBoxOutsidePlane",
				"Returns true when the axis-aligned box of corners `a` and `b` is outside of the plane of index `c` from the view frustrum of the camera at index `d`.\nIf `d` is not specified, uses the default camera.\nIf no cameras are registered, returns `true`." QW_VIEW_PLANES,
				t.m_Bool, 0, nullptr);
			return d.Param(boxPlane, t.m_Float3, Semantics_WorldPosition) && d.Param(boxPlane, t.m_Float3, Semantics_WorldPosition) &&
				   d.Param(boxPlane, t.m_Int) && d.CameraAndContext(boxPlane);
		}
#undef QW_VIEW_PLANES
#undef QW_VIEW_DEFAULT_CAMERA

		// Appends one argument and answers false if the array cannot grow. Note that m_Name
		// receives the id of the type's name, not that of a parameter.
		bool	AddArgument(TArray<Compiler::SIntrinsicArgument> &args, s32 type, const char *typeName, u32 flags)
		{
			Compiler::SIntrinsicArgument	a;
			a.m_Type = type;
			a.m_Name = CStringId(typeName).Id();
			a.m_Flags = flags;
			return args.PushBack(a) != kInvalidIndex;
		}

		// The argument list shared by view.position and its derivative: camera index, then scene
		// context. Keeping it in one place makes sure both calls have the same form.
		bool	AddCameraArguments(TArray<Compiler::SIntrinsicArgument> &args)
		{
			return AddArgument(args, BaseType_Int, "int", kVarying) && AddArgument(args, BaseType_Class, "SceneCtx", 0);
		}
	}

	namespace ParticleScript
	{
		// Creates the view namespace and fills it group by group. The first failure ends the work
		// with false, and what was declared before it is not taken back.
		bool	DeclareViewBuiltins(SCompilerEnvironment &environment)
		{
			// Both pointers are dereferenced below, so an environment without a root registry or
			// type library is refused before anything is created.
			if (environment.m_RootRegistry == nullptr || environment.m_TypeLibrary == nullptr)
				return false;
			CDeclarer	declarer(environment);
			CCompilerSymbolRegistry	*view = declarer.CreateNamespace(*environment.m_RootRegistry, CStringView("view"), "Contains view/camera related functions");
			if (view == nullptr)
				return false;
			const STypes	types(*environment.m_TypeLibrary);
			// References the locals above, which is enough because the declaring functions use it
			// only during these calls.
			const SViewDecl	d{ declarer, types, *view };
			return DeclareCameraQueries(d) && DeclareCameraProperties(d) && DeclareProjections(d) && DeclareVisibility(d);
		}

		// Tells the compiler that the time derivative of view.position is view.velocity, called
		// for the same camera. The signature is built completely as a local and registered in the
		// last step, so an early failure registers nothing.
		bool	RegisterViewDerivatives()
		{
			Compiler::SIntrinsicSignature	s;
			// The name is qualified with the namespace, as are those of the velocity template and
			// of the point test, because it is matched outside the scope of `view`.
			s.m_Name = CStringId("view.position").Id();
			s.m_ReturnType = BaseType_Float3;
			s.m_Word = kViewProperties;
			if (!AddCameraArguments(s.m_Arguments))
				return false;
			const u32	d = s.m_Derivatives.Emplace();
			if (d == kInvalidIndex)
				return false;
			// Refers to an element inside `s`, so it must be filled before `s` is registered, and
			// no further derivative may be added while it is in use.
			Compiler::SIntrinsicCallTemplate	&velocity = s.m_Derivatives[d];
			velocity.m_Name = CStringId("view.velocity").Id();
			velocity.m_ResultType = BaseType_Float3;
			// The same semantics and usage as the velocity row declared through
			// kViewVectorFunctions; the derivative would otherwise describe another function than
			// the one scripts call.
			velocity.m_Words[0] = Semantics_WorldVelocity;
			velocity.m_Words[1] = kViewUsage;
			velocity.m_Flags = kViewProperties;
			velocity.m_TimesDerivative = 0;		// a derivative in time, not of the argument
			velocity.m_Aux = kInvalidIndex;
			// The arguments are added first: && skips the registration when they fail, so an
			// incomplete derivative is not published.
			return AddCameraArguments(velocity.m_Arguments) && Compiler::FindOrAddIntrinsicSignature(s);
		}
	}
}
