// A text that changes, said by a screen reader whenever it does.

export interface StatusProps {
  text: string;
  className?: string;
}

/**
 * A status region. The web view announces the objects added to a live region,
 * not a text changed in place: each new text is a new paragraph in the region.
 */
export function Status({ text, className }: StatusProps) {
  return (
    <div role="status" className={className}>
      {text && <p key={text}>{text}</p>}
    </div>
  );
}
